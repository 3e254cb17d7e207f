#pragma once
// What the Print tab's action buttons start: printing on the user's printer (21002) and
// uploading to the print service as an album (5080) or a print order (5098). Each runs
// its windows (the print dialog with its preview and the print progress; the login and
// the transfer progress) over `owner` and returns when the work has ended; the photos are
// the Print tab's.

class QWidget;

namespace kestrova {

class PartsHost;
class ProgramSession;

void PrintTabPhotos(QWidget* owner, ProgramSession& session, PartsHost& host);
void UploadTabPhotos(QWidget* owner, ProgramSession& session, PartsHost& host, bool orderPrints);

} // namespace kestrova
