// A real X server for end-to-end tests of the window: Xvfb on a free display
// (chosen by the server itself through -displayfd, so tests of several people
// on one machine never collide), optionally with a notification area (trayer),
// and a few Xlib looks at the program's top-level window.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace zvtest {

inline pid_t SpawnWithFd3(const std::vector<std::string>& argv, int fd3) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
  posix_spawn_file_actions_adddup2(&fa, devnull, 0);
  posix_spawn_file_actions_adddup2(&fa, devnull, 1);
  posix_spawn_file_actions_adddup2(&fa, devnull, 2);
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&fa, fd3, 3);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(devnull);
  return pid;
}

inline void StopChild(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

class XSession {
 public:
  // Starts Xvfb and points DISPLAY at it; Ok() tells whether it came up.
  XSession() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    xvfb_ = SpawnWithFd3({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (xvfb_ > 0 && poll(&p, 1, 20000) == 1) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    dpy_ = XOpenDisplay(display_.c_str());
    // Windows come and go while the tests walk the tree (a status window
    // closing between the listing and the reading of its name): the call on
    // the vanished window fails and the walk goes on. Xlib's default handler
    // would end the whole test program on that error instead.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XSession() {
    StopChild(tray_);
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
    StopChild(xvfb_);
  }
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool Ok() const { return dpy_ != nullptr; }
  const std::string& DisplayName() const { return display_; }

  // Starts a notification area and waits until it owns the tray selection.
  bool StartTray() {
    tray_ = SpawnWithFd3({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "64"},
                         -1);
    Atom sel = XInternAtom(dpy_, "_NET_SYSTEM_TRAY_S0", False);
    return WaitFor([&] { return XGetSelectionOwner(dpy_, sel) != None; });
  }

  // The top-level window whose name is title, or 0.
  Window FindWindow(const std::string& title) { return FindWindowIf([&](const std::string& n) { return n == title; }); }
  // A viewable top-level window whose name holds part, or 0.
  Window FindViewableWindowWith(const std::string& part) {
    Window found = 0;
    FindWindowIf([&](const std::string&) { return false; }, [&](Window w, const std::string& n) {
      if (found == 0 && n.find(part) != std::string::npos && Viewable(w)) found = w;
    });
    return found;
  }
  // The name of a window ("" when it has none).
  std::string Name(Window w) {
    std::string out;
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) != 0 && name != nullptr) {
      out = name;
      XFree(name);
    }
    return out;
  }

  // The first window (three levels deep at most) whose name matches; visit
  // sees every named window on the way.
  Window FindWindowIf(const std::function<bool(const std::string&)>& match,
                      const std::function<void(Window, const std::string&)>& visit = {}) {
    Window found = 0;
    std::function<void(Window, int)> walk = [&](Window w, int depth) {
      if (found != 0 || depth > 3) return;
      char* name = nullptr;
      if (XFetchName(dpy_, w, &name) != 0 && name != nullptr) {
        const std::string n(name);
        XFree(name);
        if (visit) visit(w, n);
        if (match(n)) found = w;
      }
      Window root, parent, *children = nullptr;
      unsigned int n = 0;
      if (XQueryTree(dpy_, w, &root, &parent, &children, &n) != 0) {
        for (unsigned int i = 0; i < n && found == 0; ++i) walk(children[i], depth + 1);
        if (children != nullptr) XFree(children);
      }
    };
    walk(DefaultRootWindow(dpy_), 0);
    return found;
  }

  bool Viewable(Window w) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy_, w, &a) == 0) return false;
    return a.map_state == IsViewable;
  }

  // What the window manager's close button sends.
  void SendClose(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &e);
    XFlush(dpy_);
  }

  static bool WaitFor(const std::function<bool()>& f, int ms = 30000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!f()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  pid_t xvfb_ = -1;
  pid_t tray_ = -1;
  std::string display_;
  ::Display* dpy_ = nullptr;
};

}  // namespace zvtest
