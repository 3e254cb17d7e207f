/*
 * Ties each subcommand word to its argument synopsis, its help sentence and the function that
 * carries it out. CliCommands() hands out the whole table by reference, and an entry's last value
 * is the handler, such as RunProxy or RunUpload, which takes the CliArgs and returns the exit
 * code. Nothing here parses arguments: the synopsis is plain text, while a handler such as
 * RunThumbnail takes "--box" from CliArgs itself. An option that is added, renamed or dropped
 * therefore has to be changed both in the handler and in its entry here, since the compiler does
 * not compare the two.
 */
#include "cli/cli_command.h"
#include "cli/commands.h"

namespace kestrova::cli {

// Keep in the order --help shows them.
const std::vector<CliCommand>& CliCommands() {
    // Built on the first call and kept for later ones; the language makes that first construction
    // happen once even if threads race to it. Values go by position: word, synopsis, help
    // sentence, handler. Neighbouring string literals join with nothing between them, so a piece
    // that continues must carry its own space: "[--sort " followed by "date|folder" reads "[--sort
    // date|folder". Backslashes are doubled for C++, so \\t in the list entry shows as \t.
    // Defaults quoted in the help are typed by hand: "140x105, quality 50" does not follow
    // kThumbnailWidth, kThumbnailHeight or kThumbnailQuality when those change.
    static const std::vector<CliCommand> commands = {
        {"catalog", "catalog [--catalog DIR] | catalog copy --to DIR|postgresql://...",
         "Open (creating or upgrading) the catalog and print its values and view sizes; copy: "
         "the whole catalog to a new folder or an empty database on a server, checked row "
         "for row",
         RunCatalog},
        {"pref", "pref KEY [VALUE [--int|--text]]",
         "Print a preference, or write one (a number when VALUE is a decimal integer)", RunPref},
        {"inspect", "inspect FILE",
         "Print a JPEG file's size, channels, camera date, packet and segments", RunInspect},
        {"thumbnail", "thumbnail FILE OUT.jpg [--box WxH]",
         "Write the thumbnail the cache would store (default box 140x105, quality 50) and print "
         "its size",
         RunThumbnail},
        {"resave", "resave FILE OUT.jpg [--quality Q]",
         "Decode FILE and write it as the editor saves, keeping its Exif, XMP, APP13 and comments",
         RunResave},
        {"list",
         "list [--set available|all|email|deleted|print|copy] [--sort "
         "date|folder|rating|roll|title] [--rated 100-108|4|3|2|1|0|3+|2+|1+|any] [--find TEXT] "
         "[--folder DIR] [--roll FROM:TO]",
         "Print the photos of a set in its order: AssetID, path, rating, date, roll, group key "
         "(tab-separated; a backslash, tab or line break in a path is written \\\\, \\t, \\n)",
         RunList},
        {"info", "info PHOTO", "Print a photo's information card (PHOTO is a path or an AssetID)",
         RunInfo},
        {"set",
         "set PHOTO [--rating N] [--caption T] [--title T] [--subjects T] [--events T] [--places "
         "T] [--date T] [--date-source camera|file|edited]",
         "Edit a photo's information card fields", RunSet},
        {"flag", "flag PHOTO print|email|copy|deleted on|off",
         "Put a photo in a tab or take it out", RunFlag},
        {"import", "import [--force] [--yes] [--workers N] [FOLDER...]",
         "Search folders for new and changed photos (no folder: the start-up import)", RunImport},
        {"import-device",
         "import-device [DEVICE] [--to DIR] [--pattern P] [--delete] [--model NAME]",
         "Import a camera's, phone's or memory card's photos and clips that the library does not "
         "have (DEVICE: a card's folder or a camera's port); print ITEM<TAB>COPY",
         RunImportDevice},
        {"folders",
         "folders [add DIR | remove DIR | show DIR|all|pictures] [--yes] | folders library "
         "[NAME DIR]",
         "List the photo folders, or add, remove or show one as the folder choice does; "
         "library: the library folders shared machines reach at places of their own, or one "
         "defined with its place on this machine",
         RunFolders},
        {"embed", "embed PHOTO... | embed --all [--yes]",
         "Write photos' information into their files (PHOTO is a path or an AssetID; --all: the "
         "one-time pass)",
         RunEmbed},
        {"xmp", "xmp FILE", "Print a photo file's XMP packet and what reading it would apply",
         RunXmp},
        {"fetch", "fetch URL [--direct]",
         "GET a URL through the program's HTTP client and print \"status N\" and the body",
         RunFetch},
        {"proxy", "proxy URL", "Settle the proxy route for URL, printing every trial", RunProxy},
        {"pac", "pac SCRIPT URL [HOST] [--time ISO8601] [--resolve NAME=ADDR]... [--my-ip ADDR]",
         "Print what a PAC script's FindProxyForURL returns for URL", RunPac},
        {"print",
         "print [--layout NAME|ROW] [--copies N|--fill] [--no-rotate] [--no-crop] [--labels "
         "title,caption,date] [--printer NAME [--paper NAME] [--landscape]] [--pdf OUT.pdf]",
         "Print the Print tab's photos (--pdf: to a PDF file at 300 dpi, Letter or --paper)",
         RunPrint},
        {"printers", "printers", "List the printers with their papers", RunPrinters},
        {"edit", "edit PHOTO OP... [--yes]",
         "Edit a photo as the single-photo view does and save on leaving; OP: left, right, auto, "
         "bw, sepia, redeye X Y, crop L T R B, mask A B, undo",
         RunEdit},
        {"revert", "revert PHOTO [--yes]",
         "Put back a photo's original copy (PHOTO.orig), or a HEIF, AVIF or RAW file's own "
         "orientation in place of the turns kept in its sidecar",
         RunRevert},
        {"email", "email [--to ADDRESS] [--yes]",
         "Hand the Email tab's photos, reduced (clips as they are; --yes: also those above the "
         "size limit), to the mail program; print PHOTO<TAB>COPY",
         RunEmail},
        {"copy", "copy --to DIR [--subfolder NAME] [--shrink] [--archive] [--installer] [--yes]",
         "Copy the Copy tab's photos to DIR as the Copy Photos command does; print PHOTO<TAB>COPY",
         RunCopy},
        {"upload", "upload --album|--order [--user NAME] [--open]",
         "Upload the Print tab's photos to the print service (password on the terminal, or the "
         "first line of stdin)",
         RunUpload},
        {"check-update", "check-update [--automatic] [--open]",
         "Check the maker's server for a newer version and print the decision", RunCheckUpdate},
        {"snapshots", "snapshots",
         "List the catalog's daily snapshots, oldest first: name, date, bytes (tab-separated)",
         RunSnapshots},
        {"restore", "restore SNAPSHOT",
         "Put a snapshot back as the catalog; the catalog in use is kept under a new name, "
         "which is printed",
         RunRestore},
        {"doctor", "doctor [--fix]",
         "Check the catalog, thumbnails, photo files and preferences; exit 1 when something "
         "needs care (--fix: repair what is safe and say what was done)",
         RunDoctor},
        {"duplicates", "duplicates",
         "List the groups of identical photos (the same picture, whatever information each "
         "file holds): group, AssetID, fingerprint, path (tab-separated)",
         RunDuplicates},
    };
    // The reference stays valid after the call because the vector is static, and it refers to the
    // same table on each call, so a caller can keep a pointer to an entry while the program runs.
    // Being const, the vector cannot grow and move its entries. It is destroyed with the other
    // statics at exit, so a destructor that runs later than that must not use it. Without the
    // static keyword this line would return a reference to a vector that is already gone.
    return commands;
}

} // namespace kestrova::cli
