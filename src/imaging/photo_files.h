#pragma once
// Which files are photos, and the ways to get a PhotoImage.

#include "imaging/file_fields.h"
#include "imaging/photo_image.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kestrova {

// True for the extensions of every photo format (photo_format.h: ".jpg", ".jpeg", ".heic",
// ".png", ".tif", ".dng"...) in any letter case, the dot included.
bool IsPhotoFileName(std::string_view extension);
// The same rule for a whole path: its extension is what follows the last dot of the last
// path element.
bool IsPhotoPath(std::string_view path);
// What the library catalogues: photos and video clips (video_clip.h). The import, the
// watcher and a request to view a file take these.
bool IsCataloguedPath(std::string_view path);

// An empty image of the kind the path's extension calls for (a JpegImage, a StillImage of
// the other formats, a ClipImage for a video clip, whose picture is its representative
// frame), its file name set and no pixels; nothing for a file that is none of them. Reads
// nothing.
std::unique_ptr<PhotoImage> CreatePhotoForFile(const std::string& path);

// CreatePhotoForFile, then load for the requested box (0 x 0 = full size). Every failure
// is swallowed: nothing is returned.
std::unique_ptr<PhotoImage> OpenPhoto(const std::string& path, int requestedWidth,
                                      int requestedHeight);

// The same, loaded for the screen (PhotoImage::LoadForScreen): for pictures drawn at once.
std::unique_ptr<PhotoImage> OpenPhotoForScreen(const std::string& path, int requestedWidth,
                                               int requestedHeight,
                                               const DecodeProgress& progress = {});

// The picture's upright size (its orientation applied) from the file's header alone,
// without decoding pixels (a clip's shown frame size from its container's headers); (0, 0)
// for a non-photo file or on any failure.
ImageSize ReadPhotoDimensions(const std::string& path);

// A new 24-bit image of `kind` holding a copy of the view's pixels (zero-filled first,
// then the first three bytes of each pixel copied); file name empty, and file size, size
// and requested size all the view's size. Nothing for an unknown kind or an invalid view.
std::unique_ptr<PhotoImage> ImageFromView(ImageKind kind, const PixelView& view);
// The same taking over 24-bit pixels in rows RowStride(width, 3) apart, without a copy.
std::unique_ptr<PhotoImage> ImageFromPixels(ImageKind kind, std::unique_ptr<std::uint8_t[]> pixels,
                                            int width, int height);

// What the import reads from a photo file of any format: camera date, the Exif fields, for
// a JPEG the IPTC-IIM records, and the XMP packet, taken from the sidecar (sidecar_files.h)
// where the format keeps its information there or the file cannot be written, else from
// the file; from the other place when the first has none. Throws the format's reading
// errors; nothing (empty fields) for a name that is no photo. Blocks on the file system.
FileInformationFields ReadPhotoInformationFields(const std::string& path);

// Loads an in-memory JPEG at full size. Passes every error on.
std::unique_ptr<PhotoImage> DecodeJpegFromMemory(std::span<const std::uint8_t> data);

} // namespace kestrova
