#pragma once
// What a long transfer (an upload to the print service, a copy run) tells the user while it
// works: the number of photos, the photo in hand, how far along it is. The desktop program
// implements it with its transfer progress window, kestrova-cli with a progress line on the
// terminal, tests with a recording double.
//
// Every operation returns false once the user has asked to stop; the transfer then ends
// after the photo in hand. A window that shows it keeps taking input (its stop button)
// while the transfer waits on the network by carrying the property that such waits let
// through (net/event_wait.h).

#include <cstdint>
#include <string>

namespace kestrova {

// The photo in hand, as the progress shows it.
struct TransferPhoto {
    std::int32_t assetId = -1; // its number in the catalog (its thumbnail); -1: none
    std::string fileName;      // the file's name without its folder
};

class TransferProgress {
public:
    virtual ~TransferProgress() = default;

    // Shows the number of photos to transfer and forgets the current photo.
    virtual bool SetPhotoCount(int count) = 0;
    // `index` counts from 0. Returns only after the photo is shown (or the user stopped).
    virtual bool BeginPhoto(int index, const TransferPhoto& photo) = 0;
    // The current photo's bar; the overall bar follows as (percent + index * 100) / count.
    virtual bool SetPhotoPercent(int percent) = 0;
    virtual bool IsCancelled() = 0;
};

} // namespace kestrova
