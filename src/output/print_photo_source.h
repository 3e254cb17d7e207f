#pragma once
// The photos a print shows, in order, as the layout engine needs them: the file, the label
// texts and the catalog thumbnail. CatalogPrintPhotos reads them from the catalog; the
// engine itself knows nothing of the catalog.
//
// Thread contract: Count() and Info() answer from memory and may be called from any
// thread. Thumbnail() may read the thumbnail file; it is called from the owner's thread
// and from the preview or print job thread, never from two threads at once, and must not
// carry a file connection from one thread to another.

#include "imaging/photo_image.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace kestrova {

struct PrintPhotoInfo {
    std::string path;      // the photo file
    std::string title;     // the file name without its extension
    std::string caption;   // may be empty
    std::int64_t date = 0; // seconds since 1970; 0 = no date
};

class PrintPhotoSource {
public:
    virtual ~PrintPhotoSource() = default;
    virtual int Count() const = 0;
    virtual const PrintPhotoInfo& Info(int index) const = 0;
    // The catalog thumbnail, or nothing when there is none.
    virtual std::unique_ptr<PhotoImage> Thumbnail(int index) = 0;
};

// The title of a photo: its file name with everything from the last "." on removed
// ("IMG_0012.JPG" -> "IMG_0012", "beach.day1.jpg" -> "beach.day1"). A name without a dot
// is its own title; any folder part of `fileName` is dropped.
std::string PhotoTitle(const std::string& fileName);

// A date the way labels show it: "%B %#d, %Y" in local time ("March 7, 2003"). Empty for
// 0 or a time without a local date.
std::string LabelDate(std::int64_t t);
// The same for a broken-down date.
std::string FormatLabelDate(const std::tm& date);

} // namespace kestrova
