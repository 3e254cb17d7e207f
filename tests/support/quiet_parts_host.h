#pragma once
// A main window that hears nothing: every report of a child window is ignored. Window tests
// derive from it and record what they check; benchmarks use it as it is.

#include "catalog/photo_set.h"
#include "ui/window_parts.h"

namespace kestrova::test {

class QuietPartsHost : public PartsHost {
public:
    void CurrentPhotoChanged() override {}
    void PlayingChanged(bool) override {}
    void FiltersChanged(bool) override {}
    void ShowPhotoFile(const std::string&) override {}
    ImportProgress* BeginSearchProgress(bool) override { return nullptr; }
    void EndSearchProgress() override {}
    void SetBusy(bool) override {}
    void ToggleInTab(int, std::int32_t, bool) override {}
    void RunCommand(int) override {}
    void MakeCurrent(std::int32_t) override {}
    const PhotoSet& StripSet() const override { return stripSet; }
    void PictureLoaded(int, int) override {}

    // The filmstrip's set as the host reports it (empty unless a test gives it one).
    PhotoSet stripSet;
};

} // namespace kestrova::test
