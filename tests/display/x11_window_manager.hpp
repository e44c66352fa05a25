#pragma once

// The two window-manager duties the close checks need on a display that has
// no window manager: the title bar's close button (a WM_DELETE_WINDOW
// message to the window) and honouring a program's request to iconify its
// window (ICCCM WM_CHANGE_STATE: the manager unmaps it and marks it
// iconic). A file of its own: Xlib's macros clash with GoogleTest.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace velmora::testkit {

struct X11Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The pop-up windows shown now (menus, tooltips: override-redirect and
// viewable), on the root window.
std::vector<X11Rect> x11_shown_popups();

// What the title bar's close button makes a window manager send.
bool x11_request_close(std::uint64_t xid);

// While alive, iconifies every top-level window that asks for it, as a
// window manager would; stops (joined) when destroyed.
class X11IconifyServant {
 public:
  X11IconifyServant();
  ~X11IconifyServant();
  X11IconifyServant(const X11IconifyServant&) = delete;
  X11IconifyServant& operator=(const X11IconifyServant&) = delete;

  // Iconify requests carried out so far.
  int iconified() const { return iconified_.load(); }

 private:
  void run(void* display);

  std::atomic<bool> stop_{false};
  std::atomic<int> iconified_{0};
  std::thread thread_;
};

}  // namespace velmora::testkit
