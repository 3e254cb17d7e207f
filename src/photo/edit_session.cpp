#include "photo/edit_session.h"

#include "app/diagnostic_log.h"
#include "app/file_opening.h"
#include "catalog/catalog_guid.h"
#include "catalog/stamp_list.h"
#include "imaging/jpeg_image.h"
#include "imaging/mapped_file.h"
#include "imaging/photo_format.h"
#include "imaging/still_file_writer.h"
#include "imaging/still_image.h"
#include "photo/edit_information.h"
#include "photo/sidecar_information.h"

#include "app/message_dialog.h"
#include "catalog/photo_catalog.h"
#include "imaging/edits/red_eye.h"
#include "imaging/edits/tone.h"
#include "imaging/edits/zodo_rureve.h"
#include "imaging/exif_orientation.h"
#include "imaging/jpeg_codec.h"
#include "imaging/lossless_rotation.h"
#include "imaging/photo_files.h"
#include "imaging/thumbnail_picture.h"
#include "photo/crop_masks.h"
#include "platform/durable_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova {

namespace {

constexpr int kSavedQuality = 90;
// In full-size pixels, for width and height alike: a side of 20 is accepted, one of 19 refused.
constexpr int kMinCropSide = 20;

// Shows the wait cursor for the life of the object, on every way out.
class WaitCursor {
public:
    explicit WaitCursor(EditSessionHost& host) : m_host(host) { m_host.SetWaitCursor(true); }
    ~WaitCursor() { m_host.SetWaitCursor(false); }
    // A copy's destructor would switch the cursor off while the original is still at work.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    EditSessionHost& m_host;
};

// A rectangle of a view, as a view of its own.
PixelView SubView(const PixelView& view, int x, int y, int width, int height) {
    // The copy keeps the parent's row step and shares its pixels, so writing through the result
    // changes the parent. Nothing is checked here: the rectangle must lie inside the view, and the
    // pixels must outlive the result.
    PixelView sub = view;
    sub.pixels = view.Row(y) + static_cast<std::ptrdiff_t>(x) * view.bytesPerPixel;
    sub.width = width;
    sub.height = height;
    return sub;
}

// `picture` turned a quarter turn, exactly: each new pixel (x', y') comes from the old
// (y', height − 1 − x') clockwise, or (width − 1 − y', x') counter-clockwise.
// A photo stored with the orientation tag of a quarter turn is shown turned by it, so the
// tag's turn is the same permutation of pixels.
std::unique_ptr<PhotoImage> Turned(const PhotoImage& picture, bool clockwise) {
    OrientedPixels turned =
        OrientPixels(picture.View(), clockwise ? kTurnedClockwise : kTurnedCounterClockwise);
    return ImageFromPixels(picture.Kind(), std::move(turned.pixels), turned.width, turned.height);
}

bool IsRotation(EditKind kind) {
    return kind == EditKind::RotateLeft || kind == EditKind::RotateRight;
}

// Reads the whole file; throws std::domain_error naming the file and the reason.
std::vector<std::uint8_t> ReadPhotoBytes(const std::string& path, struct stat& info) {
    std::string why;
    const int fd = OpenFileToRead(path, &why);
    if (fd < 0)
        throw std::domain_error("Cannot read " + path + ": " + why);
    std::vector<std::uint8_t> bytes;
    bool ok = ::fstat(fd, &info) == 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = EIO;
                ok = false;
            } else {
                done += static_cast<std::size_t>(n);
            }
        }
    }
    const int savedErrno = errno;
    ::close(fd);
    if (!ok)
        throw std::domain_error("Cannot read " + path + ": " + std::strerror(savedErrno));
    return bytes;
}

} // namespace

int EditNameText(EditKind kind) {
    // Without a default label the compiler can warn when a new EditKind has no text here.
    switch (kind) {
    case EditKind::RotateLeft:
        return 328;
    case EditKind::RotateRight:
        return 327;
    case EditKind::RedEye:
        return 1018;
    case EditKind::Crop:
        return 21803;
    case EditKind::ZodoRureve:
        return 349;
    case EditKind::BlackAndWhite:
        return 5159;
    case EditKind::Sepia:
        return 5160;
    }
    return 0;
}

std::string EditName(EditKind kind) {
    const std::string text = LoadString(EditNameText(kind));
    // Keeps the first line only; without a line break find returns npos and substr takes the whole
    // text.
    return text.substr(0, text.find('\n'));
}

std::string OriginalCopyPath(const std::string& photoPath) {
    return photoPath + kOriginalCopySuffix;
}

EditSession::EditSession(PhotoCatalog& catalog, MessageDialog& dialog, EditSessionHost& host)
    : m_catalog(catalog), m_dialog(dialog), m_host(host) {}

EditSession::~EditSession() {
    m_subscription.Cancel();
}

void EditSession::WriteInformationOnLeave(bool on) {
    if (!on) {
        m_subscription.Cancel();
        m_informationChanged = false;
        return;
    }
    if (!m_subscription.IsActive())
        m_subscription = m_catalog.Events().Subscribe(
            [this](const CatalogChangeSet& changes) { OnCatalogChange(changes); });
}

void EditSession::OnCatalogChange(const CatalogChangeSet& changes) {
    if (m_ownWrites > 0 || !m_state.photo.IsValid())
        return;
    const std::int32_t id = m_state.photo.AssetID();
    for (const CatalogEvent& event : changes)
        if (event.kind == CatalogEventKind::InformationChanged &&
            std::binary_search(event.assets.begin(), event.assets.end(), id))
            m_informationChanged = true;
}

void EditSession::SetViewSize(int width, int height) {
    m_viewWidth = width;
    m_viewHeight = height;
}

SaveOutcome EditSession::ShowPhoto(const AssetRef& photo, bool informationChanged) {
    OwnWrites own(*this);
    SaveOutcome outcome = LeavePhoto(informationChanged);
    m_state.photo = photo;
    m_state.photoPath = photo.IsValid() ? photo.FullPath() : std::string();
    if (m_decodeOnDemand) {
        // The header alone: a turn saved losslessly never needs the pixels.
        if (!m_state.photoPath.empty())
            m_state.fileSize = ReadPhotoDimensions(m_state.photoPath);
        return outcome;
    }
    LoadForDisplay();
    return outcome;
}

SaveOutcome EditSession::ShowPhotoUndecoded(const AssetRef& photo, bool informationChanged) {
    OwnWrites own(*this);
    SaveOutcome outcome = LeavePhoto(informationChanged);
    m_state.photo = photo;
    m_state.photoPath = photo.IsValid() ? photo.FullPath() : std::string();
    return outcome;
}

bool EditSession::AdoptPicture(std::unique_ptr<PhotoImage> image) {
    // The name test turns away a picture that belongs to another photo, for instance one that
    // arrives after the user has moved on. Pending edits also refuse it, since replacing the
    // pixels would lose them. A refused picture is destroyed with the argument.
    if (!image || !m_state.undo.empty() || m_state.photoPath.empty() ||
        image->FileName() != m_state.photoPath)
        return false;
    m_state.image = std::move(image);
    PictureLoaded();
    return true;
}

bool EditSession::AdoptFullSize(std::unique_ptr<PhotoImage> image) {
    if (!image || !m_state.image || m_state.fullResolution || m_state.photoPath.empty() ||
        image->FileName() != m_state.photoPath || image->Size() != m_state.fileSize ||
        !image->View().valid)
        return false;
    // As EnsureFullSize does after loading: the turns made on the smaller picture, made
    // again on the full one.
    const int turns = m_state.turns;
    m_state.damaged = image->Damaged();
    m_state.image = std::move(image);
    for (int i = 0; i < turns; ++i)
        TurnImage(true);
    m_state.turns = turns;
    m_state.fullResolution = true;
    return true;
}

void EditSession::PictureLoaded() {
    m_state.turns = 0;
    m_state.fileSize = m_state.image ? m_state.image->FileSize() : ImageSize{};
    m_state.fullResolution = m_state.image && m_state.image->Size() == m_state.fileSize;
    m_state.damaged = m_state.image && m_state.image->Damaged();
}

bool EditSession::HasPicture() const {
    // True without pixels in decode-on-demand mode, so callers must test m_state.image or go
    // through EnsureFullSize before using it.
    return m_state.image != nullptr || (m_decodeOnDemand && !m_state.photoPath.empty() &&
                                        m_state.fileSize.width > 0 && m_state.fileSize.height > 0);
}

ImageSize EditSession::FullSize() const {
    if (!HasPicture())
        return {};
    // A full-size image already has its turns and crops in it. Otherwise the size is worked out
    // from the file: 4000 × 3000 after one or three turns is 3000 × 4000.
    if (m_state.fullResolution)
        return m_state.image->Size();
    if (m_state.turns % 2 == 1)
        return {m_state.fileSize.height, m_state.fileSize.width};
    return m_state.fileSize;
}

SaveOutcome EditSession::LeavePhoto(bool informationChanged) {
    OwnWrites own(*this);
    SaveOutcome outcome;
    if (m_state.photo.IsValid()) {
        outcome = SavePendingEdits();
        if (informationChanged || m_informationChanged)
            m_host.WriteInformation(m_state.photo);
    }
    m_informationChanged = false;
    m_state = EditState{};
    m_shownMask = {};
    m_shownThumbnail.reset();
    return outcome;
}

void EditSession::LoadForDisplay() {
    // The old picture is released before the new one is decoded, so the two are not in memory
    // together.
    m_state.image.reset();
    m_shownThumbnail.reset();
    if (!m_state.photoPath.empty())
        m_state.image = OpenPhotoForScreen(m_state.photoPath, m_viewWidth, m_viewHeight);
    PictureLoaded();
}

bool EditSession::HasOriginalCopy() const {
    if (m_state.photoPath.empty())
        return false;
    struct stat info {};
    return ::stat(OriginalCopyPath(m_state.photoPath).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool EditSession::HasSidecarTurns() const {
    return !m_state.photoPath.empty() &&
           OrientationBeforeSidecarTurns(m_state.photoPath).has_value();
}

bool EditSession::IsEditable() {
    // Looked at before every edit, not once: the file may go behind the program's back
    // after the first edit was allowed.
    const std::string& path = m_state.photoPath;
    struct stat info {};
    std::string why;
    const int fd = path.empty() ? -1 : OpenFileToRead(path, &why, &info);
    if (fd >= 0)
        ::close(fd);
    if (fd < 0 || ::access(path.c_str(), R_OK) != 0) {
        m_state.editableKnown = false;
        std::string message = LoadString(kPhotoMissingMessage);
        if (!path.empty())
            message += "\n\n" + path + ": " + (fd < 0 ? why : std::strerror(errno));
        m_dialog.Show(message, false);
        return false;
    }
    if (m_state.editableKnown)
        return true;
    // "Read-only" is the owner's write permission, the counterpart of the read-only
    // attribute; asking the kernel would say "writable" to root whatever the bits are.
    if ((info.st_mode & S_IWUSR) != 0) {
        m_state.editableKnown = true;
        return true;
    }
    const mode_t former = info.st_mode & 07777;
    if (::chmod(path.c_str(), former | S_IWUSR) != 0) {
        m_dialog.Show(LoadString(kPhotoReadOnlyMessage), false);
        return false;
    }
    if (m_dialog.Show(LoadString(kMakeEditableQuestion), true)) {
        m_state.editableKnown = true;
        return true;
    }
    ::chmod(path.c_str(), former);
    return false;
}

bool EditSession::EnsureFullSize() {
    if (!m_state.fullResolution) {
        const ImageSize full = m_state.fileSize;
        const int turns = m_state.turns;
        m_state.image = OpenPhoto(m_state.photoPath, full.width, full.height);
        if (!m_state.image) {
            m_state.fileSize = {};
            return false;
        }
        m_state.damaged = m_state.image->Damaged();
        // The turns made on the smaller picture, made again on the full one.
        for (int i = 0; i < turns; ++i)
            TurnImage(true);
        m_state.turns = turns;
        m_state.fullResolution = true;
    }
    // A saved edit of a damaged photo keeps the grey that stands for what was lost: the
    // user says whether to go on.
    if (m_state.damaged && !m_state.damageAccepted) {
        std::string question = LoadString(kDamagedPhotoQuestion);
        if (const std::size_t at = question.find("%s"); at != std::string::npos)
            question.replace(at, 2, m_state.photoPath);
        m_state.damageAccepted = m_dialog.Show(question, true);
        return m_state.damageAccepted;
    }
    return true;
}

UndoRecord* EditSession::BeginEdit(EditKind kind, bool& maskWasOn) {
    // Set before the first return, so the caller can read it on every path.
    maskWasOn = m_state.maskMode;
    if (!HasPicture() || !IsEditable())
        return nullptr;
    m_state.maskMode = false;
    if (!EnsureFullSize())
        return nullptr;
    const PixelView view = m_state.image->View();
    if (!view.valid)
        return nullptr;
    UndoRecord record;
    record.kind = kind;
    record.width = view.width;
    record.height = view.height;
    // Three packed bytes per pixel for the whole picture: a 4000 × 3000 photo takes 36,000,000
    // bytes per record.
    record.pixels.resize(static_cast<std::size_t>(view.width) * view.height * 3);
    CopyPixels(view, record.View());
    m_state.undo.push_back(std::move(record));
    // The pointer holds only until the undo list next changes. A caller whose edit comes to
    // nothing must remove the record again.
    return &m_state.undo.back();
}

void EditSession::MarkEdited() {
    if (!HasPicture() || !m_state.photo.IsValid())
        return;
    // Only the stored thumbnail is renewed here; that edits are pending is known from the undo
    // list. When the photo is not decoded, the thumbnail itself is turned instead.
    const auto thumbnail = m_state.image ? ThumbnailPicture(*m_state.image) : TurnedThumbnail();
    if (thumbnail)
        m_host.StoreThumbnail(m_state.photo.AssetID(), *thumbnail);
}

bool EditSession::RotateLeft() {
    OwnWrites own(*this);
    return Rotate(false);
}
bool EditSession::RotateRight() {
    OwnWrites own(*this);
    return Rotate(true);
}

bool EditSession::Rotate(bool clockwise) {
    if (!HasPicture() || !IsEditable())
        return false;
    WaitCursor wait(m_host);
    m_state.maskMode = false;
    if (m_state.image && !m_state.image->View().valid)
        return false;
    // The masks turn with the full-size picture, whatever size is shown.
    const ImageSize full = FullSize();
    // No pixels are kept: the opposite turn restores the picture exactly.
    UndoRecord record;
    record.kind = clockwise ? EditKind::RotateRight : EditKind::RotateLeft;
    m_state.undo.push_back(std::move(record));
    TurnImage(clockwise);
    CropMasks(m_catalog, m_state.photo).Turn(clockwise, full.width, full.height);
    // The remembered rectangle is in the coordinates of the picture before the turn; an empty one
    // makes RotateMask fetch it again.
    m_shownMask = {};
    MarkEdited();
    return true;
}

void EditSession::TurnImage(bool clockwise) {
    if (m_state.image)
        m_state.image = Turned(*m_state.image, clockwise);
    // Counts clockwise quarter turns from 0 to 3, a left turn being three of them: 0 becomes 3
    // after a left turn and 0 again after a right one. This works without a decoded image too.
    m_state.turns = (m_state.turns + (clockwise ? 1 : 3)) % 4;
}

std::unique_ptr<PhotoImage> EditSession::TurnedThumbnail() {
    if (!m_shownThumbnail) {
        try {
            const std::vector<std::uint8_t> stored =
                m_host.StoredThumbnail(m_state.photo.AssetID());
            if (!stored.empty())
                m_shownThumbnail = DecodeJpegFromMemory(stored);
        } catch (const std::exception&) {
            // An unreadable stored thumbnail is made again from the file.
        }
        // A thumbnail smaller than the stored box gives the photo (one an earlier version
        // made at the box's own size) is made again from the file rather than turned.
        if (m_shownThumbnail && m_shownThumbnail->View().valid) {
            const ImageSize file = m_state.fileSize;
            const auto fitted = [&file](int boxWidth, int boxHeight) {
                const double s = FitRatio(boxWidth, boxHeight, false, file.width, file.height);
                return ImageSize{static_cast<int>(file.width * s + 1e-7),
                                 static_cast<int>(file.height * s + 1e-7)};
            };
            const ImageSize has = m_shownThumbnail->Size();
            const ImageSize box = fitted(kThumbnailWidth, kThumbnailHeight);
            const ImageSize stored = fitted(kStoredThumbnailWidth, kStoredThumbnailHeight);
            if (std::abs(has.width - box.width) <= 1 && std::abs(has.height - box.height) <= 1 &&
                stored.width > has.width + 1)
                m_shownThumbnail.reset();
        }
        if (!m_shownThumbnail || !m_shownThumbnail->View().valid)
            m_shownThumbnail =
                OpenPhoto(m_state.photoPath, kStoredThumbnailWidth, kStoredThumbnailHeight);
        if (!m_shownThumbnail)
            return nullptr;
    }
    std::unique_ptr<PhotoImage> turned;
    for (int i = 0; i < m_state.turns; ++i)
        turned = Turned(turned ? *turned : *m_shownThumbnail, true);
    return ThumbnailPicture(turned ? *turned : *m_shownThumbnail);
}

bool EditSession::Tone(EditKind kind) {
    WaitCursor wait(m_host);
    bool maskWasOn = false;
    // From here on the record has the full-size pixels from before the edit, and the picture is
    // the target.
    UndoRecord* record = BeginEdit(kind, maskWasOn);
    if (record == nullptr)
        return false;
    const PixelView target = m_state.image->View();
    switch (kind) {
    case EditKind::ZodoRureve:
        ZodoRureve(target);
        break;
    case EditKind::BlackAndWhite:
        // Qualified because the members of the same name hide the free functions. Source and
        // target are separate buffers here, while the case above works on the target alone.
        kestrova::MakeBlackAndWhite(record->View(), target);
        break;
    default:
        kestrova::MakeSepia(record->View(), target);
        break;
    }
    // The colour edits keep the mask tool where it was.
    m_state.maskMode = maskWasOn;
    // A picture the edit left as it was (black-and-white of a grey photo) is no edit: no
    // undo entry, and nothing to save when the photo is left.
    if (SamePixels(m_state.undo.back().View(), target)) {
        // This destroys what `record` points to, so it must not be used afterwards.
        m_state.undo.pop_back();
        return false;
    }
    MarkEdited();
    return true;
}

bool EditSession::ApplyZodoRureve() {
    OwnWrites own(*this);
    return Tone(EditKind::ZodoRureve);
}
bool EditSession::MakeBlackAndWhite() {
    OwnWrites own(*this);
    return Tone(EditKind::BlackAndWhite);
}
bool EditSession::MakeSepia() {
    OwnWrites own(*this);
    return Tone(EditKind::Sepia);
}

bool EditSession::FixRedEye(int x, int y) {
    OwnWrites own(*this);
    if (!HasPicture())
        return false;
    const ImageSize full = FullSize();
    if (x < 0 || y < 0 || x >= full.width || y >= full.height)
        return false;
    if (!IsEditable())
        return false;
    WaitCursor wait(m_host);
    m_state.maskMode = false;
    if (!EnsureFullSize())
        return false;
    const PixelView view = m_state.image->View();
    if (!view.valid || x >= view.width || y >= view.height)
        return false;
    const RedEyeWorkBox work = MakeRedEyeWorkBox(view.width, view.height, x, y);
    UndoRecord record;
    record.kind = EditKind::RedEye;
    record.x = work.box.left;
    record.y = work.box.top;
    record.width = work.box.Width();
    record.height = work.box.Height();
    record.pixels.resize(static_cast<std::size_t>(record.width) * record.height * 3);
    const PixelView box = SubView(view, record.x, record.y, record.width, record.height);
    CopyPixels(box, record.View());
    const BoxRect result = RepairRedEye(record.View(), box, work.clickX, work.clickY, work.borders);
    // A spot that is not red enough, or a strong red area that runs out of the box, leaves
    // every pixel as it was: no undo entry, and nothing for the save to re-encode.
    if (result.IsEmpty() || SamePixels(record.View(), box)) {
        CopyPixels(record.View(), box);
        return false;
    }
    m_state.undo.push_back(std::move(record));
    MarkEdited();
    return true;
}

bool EditSession::Crop(const CropRect& rect) {
    OwnWrites own(*this);
    if (!HasPicture())
        return false;
    const ImageSize full = FullSize();
    const CropRect cut = ClampToPicture(rect, full.width, full.height);
    if (cut.Width() < kMinCropSide || cut.Height() < kMinCropSide) {
        m_dialog.Show(LoadString(kCropTooSmallMessage), false);
        return false;
    }
    WaitCursor wait(m_host);
    bool maskWasOn = false;
    UndoRecord* record = BeginEdit(EditKind::Crop, maskWasOn);
    if (record == nullptr)
        return false;
    // The full-size picture can be smaller than the file said (a damaged tail); cut again.
    const CropRect inside = ClampToPicture(cut, record->width, record->height);
    if (inside.IsEmpty()) {
        m_state.undo.pop_back();
        return false;
    }
    if (inside.Width() == record->width && inside.Height() == record->height) {
        // Cropping to the whole picture changes nothing.
        m_state.undo.pop_back();
        m_state.maskMode = maskWasOn;
        return false;
    }
    record->cut = inside;
    m_state.image =
        ImageFromView(m_state.image->Kind(), SubView(record->View(), inside.left, inside.top,
                                                     inside.Width(), inside.Height()));
    m_state.maskMode = false;
    ClearMasks();
    m_shownMask = {};
    MarkEdited();
    return true;
}

bool EditSession::Undo() {
    OwnWrites own(*this);
    if (!HasPicture() || m_state.undo.empty())
        return false;
    WaitCursor wait(m_host);
    UndoRecord record = std::move(m_state.undo.back());
    m_state.undo.pop_back();
    if (IsRotation(record.kind)) {
        // The opposite turn gives every pixel back; the masks stay turned.
        TurnImage(record.kind == EditKind::RotateLeft);
        MarkEdited();
        return true;
    }
    const PixelView view = m_state.image->View();
    const bool fitsAtItsPlace = view.valid && record.x + record.width <= view.width &&
                                record.y + record.height <= view.height;
    // A red-eye record is a box inside the picture and goes back to its place; a whole-
    // picture record replaces a picture of another size (an undone rotation or crop).
    if (fitsAtItsPlace && (record.kind == EditKind::RedEye ||
                           (view.width == record.width && view.height == record.height))) {
        CopyPixels(record.View(), SubView(view, record.x, record.y, record.width, record.height));
    } else {
        m_state.image = ImageFromView(m_state.image->Kind(), record.View());
    }
    MarkEdited();
    if (record.kind == EditKind::Crop)
        ClearMasks();
    return true;
}

bool EditSession::Revert() {
    OwnWrites own(*this);
    m_state.maskMode = false;
    const bool hasOriginal = HasOriginalCopy();
    const bool sidecarTurned = HasSidecarTurns();
    if (!m_state.photo.IsValid() || (!hasOriginal && !sidecarTurned && m_state.undo.empty()))
        return false;
    WaitCursor wait(m_host);
    m_state.undo.clear();
    if (hasOriginal) {
        // One rename puts the original back over the edited photo: at every moment the
        // photo's name holds one complete file.
        const std::string original = OriginalCopyPath(m_state.photoPath);
        RenameDurably(original, m_state.photoPath);
    }
    bool sidecarReverted = false;
    if (sidecarTurned) {
        // The file of such a format was never written: its turns live in the sidecar,
        // which takes the file's own orientation again.
        std::string why;
        sidecarReverted = RevertSidecarTurns(m_catalog, m_state.photo, &why);
        if (!sidecarReverted)
            m_dialog.Show("Could not revert " + m_state.photoPath + " (" + why + ").", false);
    }
    LoadForDisplay();
    ClearMasks();
    // The thumbnail still shows the edits; make it from the restored photo.
    MarkEdited();
    if (hasOriginal || sidecarReverted)
        m_host.TouchThumbnail(m_state.photo.AssetID());
    return true;
}

void EditSession::MakeOriginalCopy() {
    const std::string original = OriginalCopyPath(m_state.photoPath);
    struct stat info {};
    const std::vector<std::uint8_t> bytes = ReadPhotoBytes(m_state.photoPath, info);
    DurableFile temp(original);
    temp.Write(bytes);
    // The copy keeps the photo's dates, permissions, owner and group: it is the photo as
    // it was.
    temp.KeepAttributesOf(info);
    temp.CommitWithoutReplacing();
}

SaveOutcome EditSession::SavePendingEdits() {
    SaveOutcome outcome;
    if (m_state.undo.empty())
        return outcome;
    WaitCursor wait(m_host);
    // Rotations alone add up to one net turn: counter-clockwise is −90 (0 becomes 270),
    // clockwise +90 (270 becomes 0).
    int angle = 0;
    bool onlyRotations = true;
    for (const UndoRecord& record : m_state.undo) {
        if (!IsRotation(record.kind)) {
            onlyRotations = false;
            break;
        }
        if (record.kind == EditKind::RotateLeft)
            angle = angle == 0 ? 270 : angle - 90;
        else
            angle = angle == 270 ? 0 : angle + 90;
    }
    // What the edits do to the picture's geometry, for the regions and the Exif
    // thumbnail that depend on it: from the stored picture (its orientation tag) through
    // the turns and crops, in order.
    GeometryChange geometry;
    try {
        geometry.orientation = JpegOrientation(MappedFile(m_state.photoPath, {}).Bytes());
    } catch (const std::exception&) {
        geometry.orientation = kUpright;
    }
    for (const UndoRecord& record : m_state.undo) {
        if (record.kind == EditKind::RotateLeft)
            geometry.steps.push_back({GeometryStep::TurnCounterClockwise});
        else if (record.kind == EditKind::RotateRight)
            geometry.steps.push_back({GeometryStep::TurnClockwise});
        else if (record.kind == EditKind::Crop)
            geometry.steps.push_back({GeometryStep::Crop, record.cut, record.width, record.height});
    }
    m_state.undo.clear();
    const std::int32_t assetId = m_state.photo.AssetID();
    const std::string about = GuidToText(m_state.photo.Identifier());
    const FormatRules& rules =
        RulesOf(PhotoFormatOfPath(m_state.photoPath).value_or(PhotoFormat::Jpeg));
    try {
        if (onlyRotations) {
            if (angle == 0)
                return outcome;
            std::string why;
            if (!TurnPhotoFile(angle, why)) {
                outcome.kind = SaveOutcome::Kind::Failed;
                outcome.message = "Could not rotate " + m_state.photoPath + " (" + why +
                                  "); the photo was left unrotated.";
            } else {
                outcome.kind = SaveOutcome::Kind::Rotated;
                outcome.angle = angle;
                // Blocks turned: the regions and the Exif thumbnail follow them. (A turn by
                // tag or sidecar leaves the stored pixels, which they describe, as they are.)
                if (rules.turn == TurnMethod::LosslessPixels) {
                    std::string why;
                    if (!AlignAfterLosslessTurn(m_state.photoPath, geometry, about, &why))
                        WriteLog("%s\n", why.c_str());
                }
                m_host.TouchThumbnail(assetId);
            }
        } else if (rules.edits == EditedPictureSave::JpegBeside) {
            outcome.beside = SaveBeside();
            outcome.kind = SaveOutcome::Kind::SavedBeside;
        } else {
            if (!HasOriginalCopy()) {
                MakeOriginalCopy();
                outcome.originalMade = true;
            }
            // Encoded to a temporary file beside the photo and renamed over it: the photo
            // is never deleted first, so no moment exists without it. The segments come from
            // the photo as it is now, not from the original copy: information embedded since
            // the first edit lives only there.
            // The Exif thumbnail shows the new picture, the regions are where it shows them.
            if (rules.format == PhotoFormat::Jpeg)
                WriteJpegFile(m_state.photoPath,
                              EditedJpegWithInformation(
                                  m_state.image->EncodeJpegFile(m_state.photoPath, kSavedQuality),
                                  geometry, *m_state.image, about));
            else
                SaveEditedStill(m_state.photoPath, rules.format, m_state.image->View());
            outcome.kind = SaveOutcome::Kind::Reencoded;
            m_host.TouchThumbnail(assetId);
        }
    } catch (const std::exception& e) {
        outcome.kind = SaveOutcome::Kind::Failed;
        outcome.message = "Could not save the edits of " + m_state.photoPath + ": " + e.what();
    }
    if (outcome.kind == SaveOutcome::Kind::Failed ||
        outcome.kind == SaveOutcome::Kind::SavedBeside) {
        // The thumbnail shows edits the file does not have: make it from the file again.
        LoadForDisplay();
        MarkEdited();
    }
    return outcome;
}

bool EditSession::TurnPhotoFile(int angle, std::string& why) {
    switch (RulesOf(PhotoFormatOfPath(m_state.photoPath).value_or(PhotoFormat::Jpeg)).turn) {
    case TurnMethod::LosslessPixels: {
        LosslessRotator& rotator = ThreadLosslessRotator();
        if (rotator.RotatePhotoFile(m_state.photoPath, angle))
            return true;
        why = rotator.LastError();
        return false;
    }
    case TurnMethod::FileOrientation: {
        // The orientation tag changes; the pixels are never encoded again.
        const auto file = CreatePhotoForFile(m_state.photoPath);
        auto* still = dynamic_cast<StillImage*>(file.get());
        if (still && still->RotateFile(angle))
            return true;
        why = still ? still->LastFailure() : "not a photo";
        return false;
    }
    case TurnMethod::SidecarOrientation:
        if (TurnBySidecar(m_catalog, m_state.photo, angle, &why))
            return true;
        return false;
    }
    return false;
}

std::string EditSession::SaveBeside() {
    // NAME.jpg beside the photo, or NAME-2.jpg, NAME-3.jpg... : never a file that exists.
    const std::string& path = m_state.photoPath;
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    const std::string stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
            ? path.substr(0, dot)
            : path;
    const std::vector<std::uint8_t> bytes =
        m_state.image->EncodeJpegFile(std::nullopt, kSavedQuality);
    for (int n = 1;; ++n) {
        const std::string target = stem + (n == 1 ? "" : "-" + std::to_string(n)) + ".jpg";
        DurableFile out(target);
        out.Write(bytes);
        if (!out.CommitWithoutReplacing())
            continue; // taken: the next number
        CatalogueBeside(target);
        return target;
    }
}

void EditSession::CatalogueBeside(const std::string& target) {
    // The edited picture is a version of the photo: it carries the photo's information
    // and dates, and its own thumbnail.
    const AssetRef copy = m_catalog.AddAsset(target, false);
    for (const std::int32_t type :
         {kStampRating, kStampNote, kStampThing, kStampEvent, kStampPersonalPlace,
          kStampFileCreateDate, kStampCameraDate, kStampUserDate, kStampDate}) {
        StampList from(m_catalog, m_state.photo, type);
        StampList to(m_catalog, copy, type);
        for (std::int32_t i = 0; i < from.Count(); ++i) {
            const StampValue value = from.Value(i);
            if (type == kStampRating)
                to.SetNumber(value.Number(), i);
            else if (value.IsDate())
                to.SetDate(value.Date(), i, value.DateSource());
            else
                to.AddText(value.Text());
        }
    }
    if (const auto thumbnail = ThumbnailPicture(*m_state.image))
        m_host.StoreThumbnail(copy.AssetID(), *thumbnail);
    m_host.WriteInformation(copy);
}

void EditSession::ClearMasks() {
    if (m_state.photo.IsValid())
        CropMasks(m_catalog, m_state.photo).Clear();
}

void EditSession::SetRedEyeMode(bool on) {
    OwnWrites own(*this);
    if (on && !HasPicture())
        return;
    m_state.redEyeMode = on;
    if (on)
        m_state.maskMode = false;
}

void EditSession::SetMaskMode(bool on) {
    OwnWrites own(*this);
    if (on && !HasPicture())
        return;
    m_state.maskMode = on;
    if (on)
        m_state.redEyeMode = false;
}

CropRect EditSession::ShowMask() {
    OwnWrites own(*this);
    if (!HasPicture() || !m_state.photo.IsValid())
        return {};
    const ImageSize full = FullSize();
    m_shownMask = CropMasks(m_catalog, m_state.photo).ShowCurrent(full.width, full.height);
    return m_shownMask;
}

CropRect EditSession::ChooseProportion(int a, int b) {
    OwnWrites own(*this);
    if (!m_state.photo.IsValid())
        return {};
    CropMasks(m_catalog, m_state.photo).SetCurrentProportion(a, b);
    return ShowMask();
}

void EditSession::StoreMask(const CropRect& rect) {
    OwnWrites own(*this);
    if (!HasPicture() || !m_state.photo.IsValid())
        return;
    const ImageSize full = FullSize();
    CropMasks masks(m_catalog, m_state.photo);
    const auto [a, b] = masks.CurrentProportion();
    m_shownMask = ClampToPicture(rect, full.width, full.height);
    masks.StoreMask({a, b, m_shownMask});
}

CropRect EditSession::RotateMask() {
    OwnWrites own(*this);
    if (!HasPicture() || !m_state.photo.IsValid())
        return {};
    if (m_shownMask.IsEmpty())
        ShowMask();
    CropMasks masks(m_catalog, m_state.photo);
    const auto [a, b] = masks.CurrentProportion();
    if (a == b)
        return m_shownMask;
    const ImageSize full = FullSize();
    m_shownMask = RotateMaskRect(m_shownMask, full.width, full.height);
    masks.SetCurrentProportion(b, a);
    masks.StoreMask({b, a, m_shownMask});
    return m_shownMask;
}

std::string EditSession::UndoButtonText() const {
    if (m_state.undo.empty())
        return LoadString(kNothingToUndoLabel);
    // Names the newest edit, the one that Undo takes back next.
    return std::string(LoadString(kUndoLabel)) + " " + EditName(m_state.undo.back().kind);
}

std::string EditSession::RevertButtonText() const {
    return HasOriginalCopy() || !m_state.undo.empty() || HasSidecarTurns()
               ? LoadString(kRevertLabel)
               : LoadString(kNothingToRevertLabel);
}

} // namespace kestrova
