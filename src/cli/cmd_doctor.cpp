// kestrova-cli doctor [--fix]: the library's check-up (library_doctor.h). Prints one line
// per finding, CHECK<TAB>FILE<TAB>WHAT (notes say "note: " first), then the summary
// table: each check with how many findings it had. Nothing is changed unless --fix is
// given; then the safe repairs are made (among them the removal of temporaries killed
// writes left, also in the copy targets of the copy dialog's history) and each is printed
// as "fixed" or "not fixed" with the file and what was done. Exit 0 when nothing needs
// care (after the repairs), 1 otherwise.

#include "app/registry_preference_store.h"
#include "cli/commands.h"
#include "cli/import_terminal.h"
#include "discovery/library_doctor.h"
#include "output/copy_options.h"

#include <iomanip>
#include <iostream>
#include <map>
#include <set>

namespace kestrova::cli {

int RunDoctor(CliArgs& args) {
    const bool fix = args.TakeFlag("--fix");
    args.ExactPositionals(0);
    OpenedCatalog opened;
    const std::string preferences =
        opened.removableMedia
            ? std::string()
            : RegistryPreferenceStore::DefaultFilePath(RegistryPreferenceStore::Root::CurrentUser);
    // The copy targets of the dialog's history are where copy runs wrote: a killed one may
    // have left a temporary there.
    const std::vector<std::string> copyTargets =
        ReadCopyHistory(opened.catalog, kCopyPathHistory, kCopyPathHistoryMaximum);
    const DoctorReport report =
        ExamineLibrary(opened.catalog, opened.cache, preferences, -1, copyTargets);
    std::map<DoctorCheck, int> counts;
    for (const DoctorFinding& finding : report.findings) {
        ++counts[finding.check];
        std::cout << DoctorCheckName(finding.check) << "\t" << TabField(finding.subject) << "\t"
                  << (finding.needsCare ? "" : "note: ") << TabField(finding.detail) << "\n";
    }
    std::set<std::pair<DoctorCheck, std::string>> repaired;
    if (fix) {
        for (const DoctorRepair& repair : RepairLibrary(opened.catalog, opened.cache, report)) {
            std::cout << (repair.done ? "fixed" : "not fixed") << "\t"
                      << TabField(repair.finding.subject) << "\t" << TabField(repair.result)
                      << "\n";
            if (repair.done)
                repaired.emplace(repair.finding.check, repair.finding.subject);
        }
    }
    int needCare = 0;
    int repairable = 0;
    for (const DoctorFinding& finding : report.findings) {
        if (!finding.needsCare || repaired.count({finding.check, finding.subject}))
            continue;
        ++needCare;
        repairable += finding.repairable ? 1 : 0;
    }
    std::cout << "\n";
    for (const DoctorCheck check :
         {DoctorCheck::CatalogIntegrity, DoctorCheck::ThumbnailIntegrity, DoctorCheck::MissingPhoto,
          DoctorCheck::UnmountedPhoto, DoctorCheck::PhotoIsBack, DoctorCheck::OrphanOriginal,
          DoctorCheck::InformationDiffers, DoctorCheck::InformationNotInFile,
          DoctorCheck::StaleThumbnail, DoctorCheck::PreferenceFile, DoctorCheck::SmallThumbnails})
        std::cout << std::left << std::setw(26) << DoctorCheckName(check) << counts[check] << "\n";
    std::cout << report.photosChecked << " photos checked: ";
    if (needCare == 0) {
        std::cout << "healthy\n";
        return kExitOk;
    }
    std::cout << needCare << " need care";
    if (repairable > 0)
        std::cout << " (" << repairable << " repaired by doctor --fix)";
    std::cout << "\n";
    return kExitFailure;
}

} // namespace kestrova::cli
