// Test tool for windowed runs on a virtual X display:
//   window_shot shot TITLE FILE   waits for the mapped window named TITLE and writes its contents
//                                 as a binary PPM;
//   window_shot close TITLE       asks the window to close the way a window manager does.
// Exit status 0 on success, 2 when the window does not show up within 60 s or cannot be read.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Depth-first search of the window tree below root for the first window whose name equals title
// exactly and that is viewable; returns 0 when none matches. A child's own name is checked before
// its descendants, and the loop stops at the first hit.
Window find_window(Display* display, Window root, const char* title) {
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // XQueryTree stores the root id through its third argument, so the parameter is reused for that
  // because it is not read again. A failed query counts as not found.
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    // Unnamed windows are not matched but are still searched below, since the titled window can
    // sit under an unnamed parent.
    if (XFetchName(display, children[i], &name) && name) {
      if (std::strcmp(name, title) == 0 && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable) {
        found = children[i];
      }
      XFree(name);
    }
    // Descend into this child only when the child itself did not match.
    if (!found) found = find_window(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

// Returns 0 or 2 like main. It copies the whole window into a client-side image and writes it as
// P6: a text header, then three bytes per pixel, row by row from the top.
int shot(Display* display, Window window, const char* path) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 2;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!image) return 2;
  std::FILE* out = std::fopen(path, "wb");
  if (!out) {
    XDestroyImage(image);
    return 2;
  }
  std::fprintf(out, "P6\n%d %d\n255\n", attributes.width, attributes.height);
  for (int y = 0; y < attributes.height; ++y) {
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // Each channel is masked and then shifted into one byte. The shifts of 16 and 8 fit pixels
      // laid out as red, green and blue bytes from high to low, so 0x00ff8040 gives 0xff, 0x80,
      // 0x40.
      const unsigned char rgb[3] = {static_cast<unsigned char>((p & image->red_mask) >> 16),
                                    static_cast<unsigned char>((p & image->green_mask) >> 8),
                                    static_cast<unsigned char>(p & image->blue_mask)};
      std::fwrite(rgb, 1, 3, out);
    }
  }
  // The result of fclose is kept so that a failed final write still yields status 2. The image is
  // freed either way.
  const bool ok = std::fclose(out) == 0;
  XDestroyImage(image);
  return ok ? 0 : 2;
}

// Sends a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW straight to the window, which the
// client handles like a window manager's close request. No reply is awaited.
void close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // XSendEvent only queues the event, so the flush sends it before main closes the display.
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  // Only shot needs the FILE argument. Any other first word followed by a title is accepted and
  // leads to close.
  if (argc < 3 || (std::strcmp(argv[1], "shot") == 0 && argc < 4)) {
    std::fprintf(stderr, "usage: window_shot shot TITLE FILE | window_shot close TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 2;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  Window window = 0;
  // Polls every 50 ms until the window is viewable or 60 s have passed. The steady clock keeps the
  // deadline unaffected by wall-clock changes.
  while (!window && std::chrono::steady_clock::now() < until) {
    window = find_window(display, DefaultRootWindow(display), argv[2]);
    if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int status = 2;
  if (window && std::strcmp(argv[1], "shot") == 0) {
    status = shot(display, window, argv[3]);
  } else if (window) {
    close_window(display, window);
    status = 0;
  }
  XCloseDisplay(display);
  return status;
}
