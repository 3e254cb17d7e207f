// Fuzzes the JPEG segment index over a buffer: every byte sequence must index without
// reading outside the data, and what it lists must lie inside the data.

#include "imaging/jpeg_segment_index.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kestrova::JpegSegmentIndex index;
    index.OpenBuffer({data, size});
    for (std::size_t i = 0; i < index.Count(); ++i) {
        const kestrova::JpegSegment segment = index.Segment(i, true);
        if (segment.offset > size || segment.length > size - segment.offset)
            std::abort();
        (void)index.IsXmpSegment(index.Segment(i));
    }
    (void)index.CameraDate();
    return 0;
}
