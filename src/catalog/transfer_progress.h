#pragma once
// What a long transfer (an upload to the print service, a copy run) tells the user while it
// works: the number of photos, the photo in hand, how far along it is. The desktop program
// implements it with its transfer progress window, kestrova-cli with a progress line on the
// terminal, tests with a recording double.
//
// Every operation returns false once the user has asked to stop; the transfer then ends
// after the photo in hand.

#include "catalog/asset_ref.h"

class QObject;

namespace kestrova {

class TransferProgress {
public:
    virtual ~TransferProgress() = default;

    // Shows the number of photos to transfer and forgets the current photo.
    virtual bool SetPhotoCount(int count) = 0;
    // `index` counts from 0. Returns only after the photo is shown (or the user stopped).
    virtual bool BeginPhoto(int index, const AssetRef& photo) = 0;
    // The current photo's bar; the overall bar follows as (percent + index * 100) / count.
    virtual bool SetPhotoPercent(int percent) = 0;
    virtual bool IsCancelled() = 0;
    // The window whose input stays live while a transfer waits (its stop button); null
    // when there is none.
    virtual QObject* WindowHandle() = 0;
};

} // namespace kestrova
