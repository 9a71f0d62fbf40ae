#pragma once
// Runs opl on a pseudo-terminal, as a user at a terminal would, so that a test can
// wait for each prompt to be on the screen before it types the answer.
#include <string>
#include <vector>

namespace opl::fixture {

class PtySession {
public:
    // Raw terminal by default; with `lineMode` the terminal edits lines as a user's does, so
    // that endOfInput() can type the end-of-file character.
    explicit PtySession(const std::vector<std::string>& args, bool lineMode = false);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Reads the screen until `text` has appeared after what earlier calls consumed.
    // False when it does not appear within the time limit or the program ends first.
    bool expect(const std::string& text, int timeoutMs = 5000);
    void send(const std::string& line);  // types the line and a newline
    void endOfInput();                   // types Ctrl-D at the start of a line (line mode only)
    int wait();                          // exit status, -1 when not a normal exit
    const std::string& screen() const { return screen_; }

private:
    int master_ = -1;
    int pid_ = -1;
    std::string screen_;
    std::size_t consumed_ = 0;
};

}  // namespace opl::fixture
