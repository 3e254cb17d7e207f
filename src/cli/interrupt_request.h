#pragma once
// Ctrl-C as "stop" for a long command: while an InterruptRequest lives, the first SIGINT
// only asks the work to stop (the work looks at Requested() between its steps), and a
// second one ends the program at once with status 130, for a user who wants out now. The
// previous handler comes back when the object goes. One lives at a time.

#include <csignal>

namespace kestrova::cli {

class InterruptRequest {
public:
    InterruptRequest();
    ~InterruptRequest();
    InterruptRequest(const InterruptRequest&) = delete;
    InterruptRequest& operator=(const InterruptRequest&) = delete;

    // Whether Ctrl-C was pressed since the object was made.
    bool Requested() const;

private:
    struct sigaction m_previous {};
};

} // namespace kestrova::cli
