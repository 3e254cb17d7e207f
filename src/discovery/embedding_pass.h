#pragma once
// The one-time embedding pass of start-up: after the user agrees, writes the information
// of every available photo that carries any into its file, so that information entered
// before packets were written travels with the photos too. The preference "Sync" records
// that the pass has completed; until then it is offered at every start.
//
// Main thread only; blocks on every photo file it rewrites (each one replaced through a
// temporary file and an atomic rename).

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova {

class ImportProgress;
class MessageDialog;
class PhotoCatalog;

struct EmbeddingPassResult {
    bool completed = false;
    std::int32_t photos = 0;  // photos of the set walked
    std::int32_t written = 0; // files that received a packet
    // One line per photo with information that could not be written: the file and why.
    std::vector<std::string> failures;
};

// The pass itself: asks string 123 (OK and Cancel) when there is any available photo,
// then writes the information of each photo that has some, reporting to `progress` (may
// be null). `completed` is false when the user declined or cancelled.
EmbeddingPassResult RunEmbeddingPass(PhotoCatalog& catalog, MessageDialog& messages,
                                     ImportProgress* progress);

// Runs the pass while the preference "Sync" is not set, and sets it to 1 when the pass
// completes. Reads and writes the process-wide preference store. On a server's catalog the
// pass is the library's: once it completed on one machine, no other machine runs it (the
// mark is a text in the catalog, written when the pass completes; it commits).
EmbeddingPassResult RunEmbeddingPassIfNeeded(PhotoCatalog& catalog, MessageDialog& messages,
                                             ImportProgress* progress);

} // namespace kestrova
