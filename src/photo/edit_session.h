#pragma once
// The editing session of the single-photo view: one catalogued photo shown, the edits made
// on its picture in memory (each with an undo copy), and what happens when the user leaves
// the photo: rotations alone turn the file losslessly; any other edit re-encodes it at
// quality 90 after the untouched file has been kept as "<photo>.orig", which Revert brings
// back at any later time. A photo whose file is never rewritten (HEIF, AVIF, RAW) is its
// own original: its turns are kept in its sidecar, and Revert gives it the file's own
// orientation again there.
//
// Safety: a photo file is never deleted or half-written. The original copy is written to a
// temporary file, flushed and linked into place (never over an existing copy) before the
// photo is touched; the edited picture then replaces the photo by an atomic rename. When
// the copy cannot be made (full disk, read-only folder) the save stops and the photo stays
// as it was. Save failures are returned to the caller, never thrown past LeavePhoto().
//
// Main thread only. Edits, saving and reverting block on the photo file and the catalog;
// the session calls EditSessionHost for the wait cursor, the thumbnail cache and the
// embedded information, and MessageDialog for the questions of the editable test.

#include "app/string_table.h"
#include "catalog/asset_ref.h"
#include "catalog/catalog_events.h"
#include "imaging/crop_geometry.h"
#include "imaging/photo_image.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kestrova {

class MessageDialog;
class PhotoCatalog;

// The kinds of edit, numbered as the undo list stores them.
enum class EditKind : int {
    RotateLeft = 0,
    RotateRight = 1,
    RedEye = 2,
    Crop = 3,
    ZodoRureve = 4,
    BlackAndWhite = 5,
    Sepia = 6,
};

// The text whose first line names the edit: its command's text (the crop's own text, as
// "Crop Photo" is the button's).
int EditNameText(EditKind kind);
// The edit's name as the Undo button shows it: "Rotate Left", "Rotate Right", "Red Eye",
// "Crop", "ZodoRureve", "Make B & W", "Make Sepia".
std::string EditName(EditKind kind);

// The texts the session shows or offers.
// Followed by a line with the file's path and the reason.
inline constexpr int kPhotoMissingMessage = 5127;
inline constexpr int kPhotoReadOnlyMessage = 600;
inline constexpr int kMakeEditableQuestion = 5129;
// "%s is damaged: ... Edit it all the same?", asked before the first pixel edit of a photo
// whose picture was decoded around damage.
inline constexpr int kDamagedPhotoQuestion = 23326;
inline constexpr int kCropTooSmallMessage = 21001;
inline constexpr int kUndoLabel = 5144;
inline constexpr int kNothingToUndoLabel = 5164;
inline constexpr int kRevertLabel = 5163;
inline constexpr int kNothingToRevertLabel = 5205;
inline constexpr const char* kOriginalCopySuffix = ".orig"; // 5062

// The original copy of the photo at `photoPath`: the same path followed by ".orig".
std::string OriginalCopyPath(const std::string& photoPath);

// One edit's undo copy: the rectangle of the image it saved (the whole image, except for a
// red-eye click: its work box) and the pixels there before the edit, 3 bytes per pixel
// (blue, green, red), rows packed without padding. A turn needs no copy: its undo is the
// opposite turn, which restores every pixel exactly.
struct UndoRecord {
    EditKind kind = EditKind::RotateLeft;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    // A crop: the rectangle kept of the width x height picture saved above.
    CropRect cut;

    PixelView View() {
        return {pixels.data(), static_cast<std::ptrdiff_t>(width) * 3, 3, width, height, true};
    }
};

// What the single-photo view holds for its photo.
struct EditState {
    AssetRef photo;        // invalid: no photo
    std::string photoPath; // the photo's file, read when it was shown
    // None: no photo, it could not be decoded, or (on demand) it is not decoded yet.
    std::unique_ptr<PhotoImage> image;
    std::vector<UndoRecord> undo; // oldest first, no limit
    // The picture as the file stores it (upright; on demand read from its header until it
    // is decoded, and emptied when decoding fails), the quarter turns made on the shown
    // picture since it was loaded (clockwise, 0-3), and whether the shown picture holds
    // every edit at full size. A turn alone turns the shown picture as it is; the photo is
    // loaded at full size, with the turns applied, only when a pixel edit needs it.
    ImageSize fileSize;
    int turns = 0;
    bool fullResolution = false;
    bool editableKnown = false;  // the user allowed editing this photo
    bool damaged = false;        // its full-size picture was decoded around damage
    bool damageAccepted = false; // the user allowed an edit all the same
    bool redEyeMode = false;
    bool maskMode = false;
};

// The services around the session. The desktop program implements them with the window,
// the catalog's thumbnail cache and the embedded-information writer; tests with doubles.
class EditSessionHost {
public:
    virtual ~EditSessionHost() = default;
    // Shows or hides the wait cursor; calls nest.
    virtual void SetWaitCursor(bool /*on*/) {}
    // The photo's picture changed: store `thumbnail` (at most 140 × 105) as its catalog
    // thumbnail and redraw.
    virtual void StoreThumbnail(std::int32_t assetId, const PhotoImage& thumbnail) = 0;
    // The photo file was rewritten: record the new time stamp of its thumbnail.
    virtual void TouchThumbnail(std::int32_t assetId) = 0;
    // The photo's information card changed: write it into the file (embedded XMP).
    virtual void WriteInformation(const AssetRef& photo) = 0;
    // The photo's catalog thumbnail as stored (a JPEG stream); empty when there is none.
    virtual std::vector<std::uint8_t> StoredThumbnail(std::int32_t /*assetId*/) { return {}; }
};

// What the view says after a SavedBeside: "%s" is the new file's name.
inline constexpr int kSavedBesideText = 21600;

// What leaving a photo did to its file.
struct SaveOutcome {
    enum class Kind {
        Nothing,     // no pending edits, or rotations that cancel out
        Rotated,     // turned losslessly by `angle` degrees clockwise
        Reencoded,   // written again at quality 90 (a PNG, WebP or TIFF: in its own format)
        SavedBeside, // a file that is never rewritten: the edited picture is the new JPEG
                     // `beside`, catalogued with the photo's information; the photo is
                     // unchanged
        Failed,      // nothing written; `message` names the file and the reason
    };
    Kind kind = Kind::Nothing;
    int angle = 0;
    std::string beside;        // SavedBeside: the new JPEG's path
    bool originalMade = false; // a ".orig" copy was made by this save
    std::string message;
};

class EditSession {
public:
    EditSession(PhotoCatalog& catalog, MessageDialog& dialog, EditSessionHost& host);
    ~EditSession();
    EditSession(const EditSession&) = delete;
    EditSession& operator=(const EditSession&) = delete;

    // The size the picture is decoded for on screen (0 × 0: full size).
    void SetViewSize(int width, int height);
    // For a session that shows nothing (the command line): showing a photo reads only its
    // size, and its picture is decoded when an edit needs the pixels. Turns and the mask
    // work on the size alone; the thumbnail after turns alone is the stored one turned.
    void SetDecodeOnDemand(bool on) { m_decodeOnDemand = on; }
    // Whether there is a picture to edit: decoded, or on demand a photo whose size was read.
    bool HasPicture() const;

    // Leaves the current photo (see LeavePhoto, whose outcome is returned), then shows
    // `photo`: decoded for the view, the editable answer forgotten, mask mode off.
    SaveOutcome ShowPhoto(const AssetRef& photo, bool informationChanged = false);
    // The same without decoding: the caller decodes the picture (off the GUI thread) and
    // hands it over with AdoptPicture; until then the photo has no image.
    SaveOutcome ShowPhotoUndecoded(const AssetRef& photo, bool informationChanged = false);
    // Takes `image`, decoded from the current photo's file, as the picture shown (also in
    // place of one decoded for a smaller window). Refused (false) while edits are pending
    // or when its file name differs.
    bool AdoptPicture(std::unique_ptr<PhotoImage> image);
    // Takes `image`, the current photo's file decoded at its full size (for a closer look),
    // in place of a smaller picture: the quarter turns made on this visit are made on it,
    // so that it holds what is shown and an edit need not load the file again. Refused
    // (false) when the picture held is at full size already, there is none, or `image` is
    // another file's or not at the file's full size.
    bool AdoptFullSize(std::unique_ptr<PhotoImage> image);
    // Saves the pending edits, then writes the embedded information when
    // `informationChanged` or the information changed while the photo was shown (see
    // WriteInformationOnLeave), and returns to the state without a photo. Save failures
    // come back in the outcome (the undo list is discarded either way).
    SaveOutcome LeavePhoto(bool informationChanged);

    // Follows the catalog's changes of the shown photo's information made by anyone but
    // this session (the information card, another program), so that leaving the photo
    // writes its embedded information once, with everything that changed. Off by default:
    // the command line's session writes nothing on leaving. The catalog events of the
    // session's own writes (masks, edits, saves) are not counted.
    void WriteInformationOnLeave(bool on);
    // Whether the shown photo's information changed since it was shown; only followed
    // while WriteInformationOnLeave is on.
    bool InformationChanged() const { return m_informationChanged; }

    // The commands. Each returns whether it changed anything; none throws for a failed
    // edit (the image may then be gone, as when the full-size reload fails).
    bool RotateLeft();
    bool RotateRight();
    bool ApplyZodoRureve();
    bool MakeBlackAndWhite();
    bool MakeSepia();
    // One red-eye click at (x, y) in full-size pixels; outside the photo nothing happens.
    bool FixRedEye(int x, int y);
    // Crops to `rect` (full-size pixels, cut to the picture). A side under 20 pixels shows
    // LoadString(kCropTooSmallMessage) and changes nothing.
    bool Crop(const CropRect& rect);
    bool Undo();
    // Back to the original copy (and no pending edits); for a photo that turns by its
    // sidecar, back to the file's own orientation too. Nothing when there is none of these.
    bool Revert();

    // Modes of the view: at most one is on; both need an image.
    void SetRedEyeMode(bool on);
    void SetMaskMode(bool on);

    // The mask tool on the full-size picture: the rectangle of the current proportion,
    // choosing another proportion, storing a moved rectangle, "Rotate Mask".
    CropRect ShowMask();
    CropRect ChooseProportion(int a, int b);
    void StoreMask(const CropRect& rect);
    CropRect RotateMask();

    // "Undo" + " " + the newest edit's name, or "Nothing to Undo".
    std::string UndoButtonText() const;
    // "Revert to Original" while the photo has an original copy, turns kept in its
    // sidecar or pending edits, else "Nothing to Revert".
    std::string RevertButtonText() const;

    const EditState& State() const { return m_state; }
    // The full size of the picture as shown: the file's, turned with the pending turns, or
    // the edited picture's own.
    ImageSize FullSize() const;
    bool HasOriginalCopy() const;
    // Whether the photo's sidecar keeps turns that Revert takes back (sidecar_information.h).
    bool HasSidecarTurns() const;

private:
    // The editable test; remembers a positive answer until another photo is shown.
    bool IsEditable();
    // Steps 1-5 of every edit: image and consent, mask mode off, full size, undo copy of
    // the whole image. Returns the new record, or nothing when the edit cannot run.
    UndoRecord* BeginEdit(EditKind kind, bool& maskWasOn);
    // Loads the picture again at full size when it was decoded smaller.
    bool EnsureFullSize();
    bool Rotate(bool clockwise);
    // Turns the shown picture a quarter turn, exactly (no pixel is lost or changed); on
    // demand, before anything is decoded, only the count of turns.
    void TurnImage(bool clockwise);
    // The thumbnail of the photo turned by the pending turns, made without decoding it:
    // the stored thumbnail turned (from the file at the thumbnail's size when none is
    // stored).
    std::unique_ptr<PhotoImage> TurnedThumbnail();
    // The state of a freshly loaded picture.
    void PictureLoaded();
    bool Tone(EditKind kind);
    // Thumbnail and redraw after the picture changed.
    void MarkEdited();
    void LoadForDisplay();
    SaveOutcome SavePendingEdits();
    // Makes "<photo>.orig" from the photo file, flushed, never over an existing file.
    void MakeOriginalCopy();
    // Turns the photo file by its format's method (lossless pixels, the file's orientation
    // tag, or the sidecar's); false with the reason in `why`.
    bool TurnPhotoFile(int angle, std::string& why);
    // Saves the edited picture as a new JPEG beside the photo and catalogues it; its path.
    std::string SaveBeside();
    void CatalogueBeside(const std::string& target);
    void ClearMasks();
    void OnCatalogChange(const CatalogChangeSet& changes);

    // Marks the catalog writes the session makes itself while it lives.
    class OwnWrites {
    public:
        explicit OwnWrites(EditSession& session) : m_count(session.m_ownWrites) { ++m_count; }
        ~OwnWrites() { --m_count; }
        OwnWrites(const OwnWrites&) = delete;
        OwnWrites& operator=(const OwnWrites&) = delete;

    private:
        int& m_count;
    };

    PhotoCatalog& m_catalog;
    MessageDialog& m_dialog;
    EditSessionHost& m_host;
    EditState m_state;
    int m_viewWidth = 0;
    int m_viewHeight = 0;
    bool m_decodeOnDemand = false;
    // The photo's thumbnail as it was when the photo was shown (on demand, once needed).
    std::unique_ptr<PhotoImage> m_shownThumbnail;
    CropRect m_shownMask;
    CatalogSubscription m_subscription; // while WriteInformationOnLeave is on
    bool m_informationChanged = false;
    int m_ownWrites = 0;
};

} // namespace kestrova
