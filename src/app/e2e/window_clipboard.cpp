/*
 * Owns an X display's CLIPBOARD selection and answers paste requests with a fixed text. The
 * constructor loads libX11, takes the selection with a tiny window and starts a thread running
 * serve(), which replies until the destructor sets stop_. After that start only the thread uses
 * the display connection, until it has been joined.
 */
#include "app/e2e/window_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <stdexcept>

#include "platform/shared_library.h"

namespace zephra::e2e {

// The Xlib functions as pointers, typed from the header's own declarations so that calls keep
// their exact signatures. They may be called only after the constructor has bound and checked
// them.
struct Utf8OnlyClipboard::X {
  decltype(&::XOpenDisplay) open_display;
  decltype(&::XCloseDisplay) close_display;
  decltype(&::XInternAtom) intern_atom;
  decltype(&::XDefaultRootWindow) default_root;
  decltype(&::XCreateSimpleWindow) create_window;
  decltype(&::XDestroyWindow) destroy_window;
  decltype(&::XSetSelectionOwner) set_owner;
  decltype(&::XGetSelectionOwner) get_owner;
  decltype(&::XPending) pending;
  decltype(&::XNextEvent) next_event;
  decltype(&::XChangeProperty) change_property;
  decltype(&::XSendEvent) send_event;
  decltype(&::XFlush) flush;
  Display* display = nullptr;
  Window window = 0;
  Atom clipboard = 0, targets = 0, utf8 = 0;
};

Utf8OnlyClipboard::Utf8OnlyClipboard(const std::string& display, std::string text)
    : x_(std::make_unique<X>()), text_(std::move(text)) {
  platform::SharedLibrary library("libX11.so.6");
  X& x = *x_;
  library.bind("XOpenDisplay", x.open_display);
  library.bind("XCloseDisplay", x.close_display);
  library.bind("XInternAtom", x.intern_atom);
  library.bind("XDefaultRootWindow", x.default_root);
  library.bind("XCreateSimpleWindow", x.create_window);
  library.bind("XDestroyWindow", x.destroy_window);
  library.bind("XSetSelectionOwner", x.set_owner);
  library.bind("XGetSelectionOwner", x.get_owner);
  library.bind("XPending", x.pending);
  library.bind("XNextEvent", x.next_event);
  library.bind("XChangeProperty", x.change_property);
  library.bind("XSendEvent", x.send_event);
  library.bind("XFlush", x.flush);
  library.check();
  x.display = x.open_display(display.c_str());
  if (!x.display) throw std::runtime_error("cannot open X display " + display);
  // Never mapped, so nothing shows on screen; the window exists to own the selection and receive
  // its requests.
  x.window = x.create_window(x.display, x.default_root(x.display), 0, 0, 1, 1, 0, 0, 0);
  x.clipboard = x.intern_atom(x.display, "CLIPBOARD", False);
  x.targets = x.intern_atom(x.display, "TARGETS", False);
  x.utf8 = x.intern_atom(x.display, "UTF8_STRING", False);
  x.set_owner(x.display, x.clipboard, x.window, CurrentTime);
  x.flush(x.display);
  // Setting the owner reports no failure, so the server is asked who holds the selection now. The
  // cleanup is done by hand because the destructor does not run when a constructor throws.
  if (x.get_owner(x.display, x.clipboard) != x.window) {
    x.destroy_window(x.display, x.window);
    x.close_display(x.display);
    throw std::runtime_error("the clipboard could not be taken");
  }
  thread_ = std::thread([this] { serve(); });
}

Utf8OnlyClipboard::~Utf8OnlyClipboard() {
  // The thread must end before the window and connection it uses go away. It sees the flag within
  // about 10 ms when idle.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  x_->destroy_window(x_->display, x_->window);
  x_->close_display(x_->display);
}

void Utf8OnlyClipboard::serve() {
  X& x = *x_;
  while (!stop_) {
    // XNextEvent blocks on an empty queue, which would keep the loop from seeing stop_, so it is
    // called only when an event is waiting.
    if (x.pending(x.display) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    XEvent event;
    x.next_event(x.display, &event);
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = request.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;  // refused unless answered below
    // Older clients may leave the property unset; by X convention the target's name then serves as
    // the property.
    const Atom property = request.property == None ? request.target : request.property;
    if (request.target == x.targets) {
      // TARGETS asks which formats are on offer. Xlib takes 32-bit items as an array of longs,
      // which is how Atom is stored, so the array can be passed as it is.
      const Atom offered[] = {x.targets, x.utf8};
      x.change_property(x.display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
      reply.property = property;
    } else if (request.target == x.utf8) {
      x.change_property(x.display, request.requestor, property, x.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text_.data()), static_cast<int>(text_.size()));
      reply.property = property;
      // Counts requests for the text only; a TARGETS query leaves it unchanged.
      ++served_;
    }
    XEvent answer{};
    answer.xselection = reply;
    // Sent for refusals too, so the client is not left waiting. It follows the property change, so
    // the data is in place when the client hears of it.
    x.send_event(x.display, request.requestor, False, 0, &answer);
    x.flush(x.display);
  }
}

}  // namespace zephra::e2e
