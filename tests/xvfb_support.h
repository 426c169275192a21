// Helpers for tests that need their own X server or run the real program:
// starting a private Xvfb of a given screen size, running commands, waiting
// for windows and reading screenshots.
#ifndef VELMORA_TESTS_XVFB_SUPPORT_H
#define VELMORA_TESTS_XVFB_SUPPORT_H

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace testx {

// Output of a shell command (stdout), with the trailing newline removed.
inline std::string run(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int st = pclose(p);
    if (status)
        *status = st;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A private X server for one test, killed when the object goes.
class Xvfb {
public:
    // `depth` bits per pixel on the screen: 24, or 16 for a visual of
    // another layout.
    Xvfb(int w, int h, int depth = 24) {
        // Pick a display number nobody uses (the lock file tells).
        for (int n = 140 + (getpid() % 40); n < 400; ++n) {
            struct stat st;
            if (stat(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), &st) == 0)
                continue;
            display_ = ":" + std::to_string(n);
            break;
        }
        pid_ = fork();
        if (pid_ == 0) {
            const std::string screen = std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(depth);
            execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait until the server answers.
        for (int i = 0; i < 100; ++i) {
            int st = 0;
            run("xdpyinfo -display " + display_ + " >/dev/null 2>&1", &st);
            if (st == 0) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    ~Xvfb() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    bool ready_ = false;
};

// A program started in the background with the given environment
// additions, its standard output into `out` and its working folder `dir`
// when they are given; killed when the object goes.
class Process {
public:
  Process(const std::string& program, const std::vector<std::string>& env, const std::string& out = "",
          const std::string& dir = "", const std::vector<std::string>& args = {}) {
      std::vector<char*> argv{const_cast<char*>(program.c_str())};
      for (const std::string& a : args)
          argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      pid_ = fork();
      if (pid_ == 0) {
          for (const std::string& e : env)
              putenv(const_cast<char*>(e.c_str()));
          if (!out.empty() && !freopen(out.c_str(), "w", stdout))
              _exit(126);
          if (!dir.empty() && chdir(dir.c_str()) != 0)
              _exit(126);
          execv(program.c_str(), argv.data());
          _exit(127);
      }
  }
    ~Process() { stop(); }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // Waits up to `seconds` for the process to end; true when it did.
    bool waitExit(double seconds, int* status = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            int st = 0;
            if (waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                if (status)
                    *status = st;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
};

// The id of the first window whose name matches `regex` on `display`,
// waiting up to `seconds`; empty when none appeared.
inline std::string waitWindow(const std::string& display, const std::string& regex, double seconds = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::string id = run("DISPLAY=" + display + " xdotool search --onlyvisible --name '" + regex + "' 2>/dev/null | head -1");
        if (!id.empty())
            return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

// An RGB screenshot read from a binary PPM.
struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

inline bool readPPM(const std::string& path, Picture& pic) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> pic.w >> pic.h >> maxval;
    in.get();
    if (!in || magic != "P6" || maxval != 255)
        return false;
    pic.rgb.resize(static_cast<size_t>(pic.w) * pic.h * 3);
    in.read(reinterpret_cast<char*>(pic.rgb.data()), static_cast<std::streamsize>(pic.rgb.size()));
    return static_cast<bool>(in);
}

// Screenshot of the whole screen of `display`.
inline bool screenshot(const std::string& display, Picture& pic) {
    char tmpl[] = "/tmp/velmora-shot-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0)
        return false;
    close(fd);
    const std::string ppm = std::string(tmpl) + ".ppm";
    int st = 0;
    run("DISPLAY=" + display + " import -window root -depth 8 " + ppm + " 2>/dev/null", &st);
    const bool ok = st == 0 && readPPM(ppm, pic);
    unlink(tmpl);
    unlink(ppm.c_str());
    return ok;
}

} // namespace testx

#endif
