// Apart from the framework: Xlib's macros clash with its names.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace timbrix
{
long screenPixel (int x, int y)
{
    static Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return -1;
    XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return -1;
    const long pixel = (long) (XGetPixel (image, 0, 0) & 0xffffff);
    XDestroyImage (image);
    return pixel;
}

} // namespace timbrix
