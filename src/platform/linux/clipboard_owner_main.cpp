// orva-clipboard-owner PATH
//
// Owns the X11 CLIPBOARD selection and offers the one file PATH in both forms that file
// managers paste from: "text/uri-list" (most of them) and "x-special/gnome-copied-files"
// (GNOME's). Prints "ready" on standard output once it owns the selection, then serves
// requests until another program takes the clipboard or the X server goes away.
//
// A process of its own, like xclip: the clipboard keeps the file after the client that put
// it there has quit, and Xlib's process-wide error handling stays apart from the window's.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/file_uri.hpp"

namespace {

// A requestor may vanish before we answer; the resulting BadWindow concerns nobody.
int ignoreError(Display*, XErrorEvent*) { return 0; }
int serverGone(Display*) { _exit(0); }

struct Offer {
  Atom clipboard, targets, timestamp, uriList, gnomeCopiedFiles;
  Time acquired;
  std::string uriListText, gnomeText;
};

// A server timestamp for the ownership claim (ICCCM asks for one, not CurrentTime): the
// time of a property change of our own.
Time serverTime(Display* display, Window window) {
  XChangeProperty(display, window, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
  XEvent event;
  do {
    XWindowEvent(display, window, PropertyChangeMask, &event);
  } while (event.type != PropertyNotify);
  return event.xproperty.time;
}

void answer(Display* display, const Offer& offer, const XSelectionRequestEvent& request) {
  // Clients from before ICCCM 2 give no property; the target's name is used then.
  const Atom property = request.property == None ? request.target : request.property;
  bool served = request.selection == offer.clipboard;
  if (!served) {
  } else if (request.target == offer.targets) {
    Atom list[] = {offer.targets, offer.timestamp, offer.uriList, offer.gnomeCopiedFiles};
    XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list), 4);
  } else if (request.target == offer.timestamp) {
    long time = static_cast<long>(offer.acquired);
    XChangeProperty(display, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&time), 1);
  } else if (request.target == offer.uriList || request.target == offer.gnomeCopiedFiles) {
    const std::string& text = request.target == offer.uriList ? offer.uriListText : offer.gnomeText;
    XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  } else {
    served = false;
  }

  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = served ? property : None;
  reply.xselection.time = request.time;
  XSendEvent(display, request.requestor, False, NoEventMask, &reply);
  XFlush(display);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] != '/') {
    std::fputs("usage: orva-clipboard-owner /absolute/path\n", stderr);
    return 2;
  }
  // Keep the clipboard when the terminal or the process group of the client is signalled.
  setsid();

  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 1;
  XSetErrorHandler(ignoreError);
  XSetIOErrorHandler(serverGone);

  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);

  Offer offer{XInternAtom(display, "CLIPBOARD", False),
              XInternAtom(display, "TARGETS", False),
              XInternAtom(display, "TIMESTAMP", False),
              XInternAtom(display, "text/uri-list", False),
              XInternAtom(display, "x-special/gnome-copied-files", False),
              CurrentTime,
              orva::uriListFor(argv[1]),
              orva::gnomeCopiedFilesFor(argv[1])};
  offer.acquired = serverTime(display, window);
  XSetSelectionOwner(display, offer.clipboard, window, offer.acquired);
  if (XGetSelectionOwner(display, offer.clipboard) != window) return 1;

  // Tell the client, then let go of its pipe.
  std::fputs("ready\n", stdout);
  std::fflush(stdout);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == SelectionClear && event.xselectionclear.selection == offer.clipboard) break;
    if (event.type == SelectionRequest) answer(display, offer, event.xselectionrequest);
  }
  XCloseDisplay(display);
  return 0;
}
