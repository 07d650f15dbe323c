// k3lockguard: restores the desktop when the station dies with its lock-down
// engaged. The station starts it when it engages the lock-down, with the
// restore command as its one argument, and keeps the write end of a pipe to
// its standard input. Released in order, the station restores the desktop
// itself and writes "release"; the guardian then ends without doing anything.
// When the pipe closes without that word (the station was killed or
// crashed: the kernel closes the pipe whatever the cause), the guardian runs
// the restore command.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: k3lockguard RESTORE-COMMAND\n", stderr);
        return 2;
    }
    // Its own session: a signal to the station's process group or terminal
    // (Ctrl+C, a closed terminal) must not take the guardian with it.
    ::setsid();
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    std::string got;
    char buf[256];
    for (;;) {
        const ssize_t r = ::read(STDIN_FILENO, buf, sizeof buf);
        if (r > 0) {
            if (got.size() < 4096) got.append(buf, static_cast<std::size_t>(r));
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        break;
    }
    if (got.find("release") != std::string::npos) return 0;
    ::execl("/bin/sh", "sh", "-c", argv[1], static_cast<char*>(nullptr));
    std::perror("k3lockguard: /bin/sh");
    return 127;
}
