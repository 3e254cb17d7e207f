# Makes the sample photos of every still format the tests read, with the formats' own tools,
# into OUT (cmake -P, run by the test data build). Each photo shows the same 320x240 scene: a
# blue ground, a red block in the top-left corner (so that a turn shows), a white bar and a
# green disc. Beside each, the reference decoder's picture of it as a PPM (NAME.ref.ppm).
#   cmake -DOUT=DIR -DDNG_TOOL=PATH -P make_format_samples.cmake

foreach(tool convert heif-enc heif-convert cwebp dwebp exiftool djpeg)
    find_program(path_${tool} ${tool})
    if(NOT path_${tool})
        message(FATAL_ERROR "the test samples need ${tool} (scripts/install-deps installs it)")
    endif()
endforeach()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${ARGN}: ${error}")
    endif()
endfunction()

set(date "-IFD0:ModifyDate=2021:06:15 10:20:30")
file(MAKE_DIRECTORY "${OUT}")
set(o "${OUT}")
run(${path_convert} -size 320x240 "xc:#4080c0" -fill "#e02020" -draw "rectangle 0,0 79,59"
    -fill "#20c020" -draw "circle 240,160 280,200" -fill white -draw "rectangle 150,20 170,220"
    "${o}/scene.png")
run(${path_convert} "${o}/scene.png" -depth 8 "ppm:${o}/scene.ppm")
run(${path_convert} "${o}/scene.png" -quality 95 "${o}/scene.jpg")
run(${path_exiftool} -q -overwrite_original "${date}" "${o}/scene.jpg")
file(COPY_FILE "${o}/scene.jpg" "${o}/side.jpg")
run(${path_exiftool} -q -overwrite_original "-IFD0:Orientation#=6" "${o}/side.jpg")

# HEIF with a 96x72 thumbnail item and the JPEG's Exif item; AVIF (ImageMagick's writer,
# since heif-enc's AV1 encoder fails on Debian 12) with Exif added by exiftool.
run(${path_heif-enc} -q 90 -t 96 -o "${o}/photo.heic" "${o}/scene.jpg")
run(${path_convert} "${o}/scene.png" -quality 90 "${o}/photo.avif")
run(${path_exiftool} -q -overwrite_original "${date}" "${o}/photo.avif")
# PNG with an eXIf chunk; a second one stored sideways with orientation 6; one half
# transparent.
file(COPY_FILE "${o}/scene.png" "${o}/photo.png")
run(${path_exiftool} -q -overwrite_original "${date}" "${o}/photo.png")
file(COPY_FILE "${o}/scene.png" "${o}/side.png")
run(${path_exiftool} -q -overwrite_original "${date}" "-IFD0:Orientation#=6" "${o}/side.png")
run(${path_convert} "${o}/scene.png" -alpha set -channel A -evaluate set 50% +channel
    "${o}/alpha.png")
# WebP lossy and lossless, with the JPEG's Exif.
run(${path_cwebp} -quiet -q 90 -metadata exif "${o}/scene.jpg" -o "${o}/photo.webp")
run(${path_cwebp} -quiet -lossless -metadata exif "${o}/scene.jpg" -o "${o}/lossless.webp")
run(${path_cwebp} -quiet -q 90 -metadata exif "${o}/side.jpg" -o "${o}/side.webp")
# TIFF, LZW-compressed, the date in its first directory; and sideways.
run(${path_convert} "${o}/scene.png" -compress lzw "${o}/photo.tif")
run(${path_exiftool} -q -overwrite_original "${date}" "${o}/photo.tif")
file(COPY_FILE "${o}/photo.tif" "${o}/side.tif")
run(${path_exiftool} -q -overwrite_original "-IFD0:Orientation#=6" "${o}/side.tif")
# DNG: the scene as sensor data with a quality-90 JPEG preview of the same size.
run(${path_convert} "${o}/scene.png" -quality 90 "${o}/preview.jpg")
run("${DNG_TOOL}" "${o}/scene.ppm" "${o}/preview.jpg" "${o}/photo.dng" 1 "2021:06:15 10:20:30")
run("${DNG_TOOL}" "${o}/scene.ppm" "${o}/preview.jpg" "${o}/side.dng" 6 "2021:06:15 10:20:30")

# What each format's reference decoder makes of the upright samples.
run(${path_heif-convert} "${o}/photo.heic" "${o}/photo.heic.ref.png")
run(${path_heif-convert} "${o}/photo.avif" "${o}/photo.avif.ref.png")
run(${path_dwebp} -quiet "${o}/photo.webp" -ppm -o "${o}/photo.webp.ref.ppm")
run(${path_dwebp} -quiet "${o}/lossless.webp" -ppm -o "${o}/lossless.webp.ref.ppm")
foreach(name photo.heic photo.avif)
    run(${path_convert} "${o}/${name}.ref.png" -depth 8 "ppm:${o}/${name}.ref.ppm")
endforeach()
run(${path_convert} "${o}/photo.png" -depth 8 "ppm:${o}/photo.png.ref.ppm")
run(${path_convert} "${o}/photo.tif" -depth 8 "ppm:${o}/photo.tif.ref.ppm")
run(${path_convert} "${o}/alpha.png" -background white -alpha remove -depth 8
    "ppm:${o}/alpha.png.ref.ppm")
# The DNG's preview as exiftool extracts it, decoded by djpeg.
execute_process(COMMAND ${path_exiftool} -b -PreviewImage "${o}/photo.dng"
                OUTPUT_FILE "${o}/photo.dng.preview.jpg" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "exiftool cannot extract the DNG preview")
endif()
run(${path_djpeg} -outfile "${o}/photo.dng.ref.ppm" "${o}/photo.dng.preview.jpg")
file(TOUCH "${o}/samples.stamp")
