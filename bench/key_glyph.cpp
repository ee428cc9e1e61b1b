// What a writer sees of typing: keys sent through XTest, as a keyboard would
// send them, and the time each typed glyph shows up on the screen, read back
// from the X server whenever it reports damage. The time a key waits in any
// queue (the X server's, the toolkit's, the web process's) counts, as it does
// for the writer. Works with any editor on the display: it only needs the
// focused window, a caret at the start of an empty line with room below, and
// digits typed into it drawn dark on a plain background.
//
//   noravi-key-glyph type WINDOW RATE KEYS   keys at RATE per second
//   noravi-key-glyph idle WINDOW SECONDS     frames drawn while nothing is typed
//   noravi-key-glyph shown GLYPHS SECONDS    when text appears anywhere on screen
//
// "type" first types two calibration digits (which stay in the text) to
// learn where the line is and how wide a digit is, then types KEYS keys of
// "8888 " repeated (ending on a digit) and counts the digits on screen after
// every damage report: glyph n is shown once n digits are. It prints one
// line of key=value pairs: p50, p95 and max of key → glyph in ms over the
// digit keys (with NORAVI_KEY_GLYPH_GO=FILE it waits, once calibrated, until
// FILE exists, having made FILE.ready), the backlog (last key sent → its glyph on screen), how many
// keys never showed up, and the frames seen with their mean size.
// "idle" prints the frames (damage reports) per second in WINDOW and the
// pixels a frame covers on average.
// "shown" clears the screen's background to white, prints "ready" and then
// watches the whole screen until at least GLYPHS glyph-sized shapes (dark on
// light or light on dark) are on it (a document of digits painted in any program's window, whose header
// and menus hold far fewer), and prints the wall-clock time it saw them,
// shown_at_ms (milliseconds since the epoch, to compare with the time the
// program was started).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/select.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The screen as the writer sees it: the root window, read through shared
// memory, and the damage the X server reports on it (drawing into any window
// damages the root's visible contents).
class Probe {
public:
    bool open() {
        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_)
            return fail("cannot open the display");
        int ev = 0, err = 0, major = 0, minor = 0;
        if (!XDamageQueryExtension(dpy_, &damageEvent_, &err))
            return fail("the X server has no DAMAGE extension");
        if (!XTestQueryExtension(dpy_, &ev, &err, &major, &minor))
            return fail("the X server has no XTEST extension");
        if (!XShmQueryExtension(dpy_))
            return fail("the X server has no MIT-SHM extension");
        root_ = DefaultRootWindow(dpy_);
        damage_ = XDamageCreate(dpy_, root_, XDamageReportRawRectangles);
        XSync(dpy_, False);
        return true;
    }

    ~Probe() {
        if (image_) {
            XShmDetach(dpy_, &shm_);
            XDestroyImage(image_);
            shmdt(shm_.shmaddr);
        }
        if (dpy_)
            XCloseDisplay(dpy_);
    }

    // Paints the root window white and answers the whole screen.
    Rect clearScreen() {
        XSetWindowBackground(dpy_, root_, WhitePixel(dpy_, DefaultScreen(dpy_)));
        XClearWindow(dpy_, root_);
        XSync(dpy_, False);
        return Rect{0, 0, DisplayWidth(dpy_, DefaultScreen(dpy_)), DisplayHeight(dpy_, DefaultScreen(dpy_))};
    }

    std::optional<Rect> windowRect(Window w) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy_, w, &a))
            return std::nullopt;
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child);
        Rect r{x, y, a.width, a.height};
        // Only what is on the screen can be read.
        const int sw = DisplayWidth(dpy_, DefaultScreen(dpy_)), sh = DisplayHeight(dpy_, DefaultScreen(dpy_));
        r.w = std::min(r.w, sw - r.x);
        r.h = std::min(r.h, sh - r.y);
        if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0)
            return std::nullopt;
        return r;
    }

    // Reads `r` of the screen; pixels are 0x00RRGGBB, row by row.
    const std::vector<std::uint32_t>& grab(const Rect& r) {
        if (!image_ || image_->width != r.w || image_->height != r.h)
            makeImage(r.w, r.h);
        XShmGetImage(dpy_, root_, image_, r.x, r.y, AllPlanes);
        pixels_.resize(static_cast<size_t>(r.w) * r.h);
        // The usual 32-bit image is read row by row; XGetPixel per pixel is
        // too slow for a whole screen read every few milliseconds.
        if (image_->bits_per_pixel == 32 && image_->byte_order == LSBFirst) {
            for (int y = 0; y < r.h; ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(image_->data + static_cast<size_t>(y) * image_->bytes_per_line);
                for (int x = 0; x < r.w; ++x)
                    pixels_[static_cast<size_t>(y) * r.w + x] = row[x] & 0xffffff;
            }
            return pixels_;
        }
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                pixels_[static_cast<size_t>(y) * r.w + x] =
                    static_cast<std::uint32_t>(XGetPixel(image_, x, y)) & 0xffffff;
        return pixels_;
    }

    // Damage reported since the last call that touches `r`; every report is
    // taken off the queue. Counts the reports and their pixels.
    bool takeDamage(const Rect& r, long& frames, double& pixels) {
        bool hit = false;
        while (XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type != damageEvent_ + XDamageNotify)
                continue;
            const auto* d = reinterpret_cast<const XDamageNotifyEvent*>(&e);
            const XRectangle& a = d->area;
            const int x0 = std::max<int>(a.x, r.x), x1 = std::min<int>(a.x + a.width, r.x + r.w);
            const int y0 = std::max<int>(a.y, r.y), y1 = std::min<int>(a.y + a.height, r.y + r.h);
            if (x0 < x1 && y0 < y1) {
                hit = true;
                ++frames;
                pixels += double(x1 - x0) * (y1 - y0);
            }
        }
        XDamageSubtract(dpy_, damage_, None, None);
        return hit;
    }

    // Waits until the X connection has something to read or `until` passes.
    void waitInput(Clock::time_point until) {
        XFlush(dpy_);
        if (XPending(dpy_))
            return;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now()).count();
        if (left <= 0)
            return;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(dpy_), &fds);
        timeval tv{static_cast<time_t>(left / 1000000), static_cast<suseconds_t>(left % 1000000)};
        select(ConnectionNumber(dpy_) + 1, &fds, nullptr, nullptr, &tv);
    }

    void key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(dpy_, sym);
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        XFlush(dpy_);
    }

    static bool fail(const char* why) {
        std::fprintf(stderr, "key_glyph: %s\n", why);
        return false;
    }
    static int failed(const char* why) {
        fail(why);
        return 2;
    }

private:
    void makeImage(int w, int h) {
        if (image_) {
            XShmDetach(dpy_, &shm_);
            XDestroyImage(image_);
            shmdt(shm_.shmaddr);
        }
        const int screen = DefaultScreen(dpy_);
        image_ = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), DefaultDepth(dpy_, screen), ZPixmap, nullptr,
                                 &shm_, w, h);
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        XShmAttach(dpy_, &shm_);
        XSync(dpy_, False);
        // Gone once both sides have detached.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
    }

    Display* dpy_ = nullptr;
    Window root_ = 0;
    Damage damage_ = 0;
    int damageEvent_ = 0;
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
    std::vector<std::uint32_t> pixels_;
};

int luma(std::uint32_t p) {
    return static_cast<int>((((p >> 16) & 0xff) * 299 + ((p >> 8) & 0xff) * 587 + (p & 0xff) * 114) / 1000);
}

// The most common colour of an image: the background of a text area.
std::uint32_t background(const std::vector<std::uint32_t>& px) {
    std::vector<std::uint32_t> sorted(px);
    std::sort(sorted.begin(), sorted.end());
    std::uint32_t best = sorted.empty() ? 0xffffff : sorted[0];
    size_t bestRun = 0;
    for (size_t i = 0; i < sorted.size();) {
        size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i])
            ++j;
        if (j - i > bestRun) {
            bestRun = j - i;
            best = sorted[i];
        }
        i = j;
    }
    return best;
}

// Connected shapes of ink (pixels far from the background) in an image;
// anti-aliased edges stay below the threshold, so neighbouring glyphs stay
// apart. Shapes narrower than 3 pixels (a caret) or flatter than minH (an
// underline) are left out.
std::vector<Rect> shapes(const std::vector<std::uint32_t>& px, int w, int h, std::uint32_t bg, int minH) {
    const int bgL = luma(bg);
    std::vector<std::uint8_t> ink(px.size());
    for (size_t i = 0; i < px.size(); ++i)
        ink[i] = std::abs(luma(px[i]) - bgL) > 100;
    std::vector<Rect> out;
    std::vector<int> stack;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!ink[static_cast<size_t>(y) * w + x])
                continue;
            int x0 = x, x1 = x, y0 = y, y1 = y;
            stack.assign(1, y * w + x);
            ink[static_cast<size_t>(y) * w + x] = 0;
            while (!stack.empty()) {
                const int at = stack.back();
                stack.pop_back();
                const int cx = at % w, cy = at / w;
                x0 = std::min(x0, cx), x1 = std::max(x1, cx), y0 = std::min(y0, cy), y1 = std::max(y1, cy);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                            continue;
                        const size_t n = static_cast<size_t>(ny) * w + nx;
                        if (ink[n]) {
                            ink[n] = 0;
                            stack.push_back(static_cast<int>(n));
                        }
                    }
            }
            Rect r{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
            if (r.w >= 3 && r.h >= minH)
                out.push_back(r);
        }
    }
    return out;
}

// Digits in a list of shapes: a shape wider than one digit is digits that
// touch.
int digitsIn(const std::vector<Rect>& found, double advance, double gap) {
    int n = 0;
    for (const Rect& r : found)
        n += std::max(1, static_cast<int>(std::lround((r.w + gap) / advance)));
    return n;
}

std::optional<long> number(const char* s) {
    long v = 0;
    const std::string_view t(s);
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return v;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - (p > 0 ? 1 : 0));
    return v[i];
}

// The ink of `r` that is new since `before`: its shapes, as above.
std::vector<Rect> newShapes(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& now, int w,
                            int h, std::uint32_t bg) {
    std::vector<std::uint32_t> diff(now.size(), bg);
    for (size_t i = 0; i < now.size(); ++i)
        if (now[i] != before[i])
            diff[i] = now[i];
    return shapes(diff, w, h, bg, 3);
}

// Waits until `done` holds for the screen in `area`, reading it after every
// damage report, or `limit` passes; false then.
template <typename Done>
bool waitScreen(Probe& s, const Rect& area, std::chrono::seconds limit, Done done) {
    const auto until = Clock::now() + limit;
    long frames = 0;
    double pixels = 0;
    while (Clock::now() < until) {
        if (done(s.grab(area)))
            return true;
        s.waitInput(std::min(until, Clock::now() + std::chrono::milliseconds(200)));
        s.takeDamage(area, frames, pixels);
    }
    return false;
}

int runIdle(Probe& s, Window win, double seconds) {
    auto area = s.windowRect(win);
    if (!area)
        return Probe::failed("no such window on the screen");
    long frames = 0;
    double pixels = 0;
    s.takeDamage(*area, frames, pixels);
    frames = 0;
    pixels = 0;
    const auto start = Clock::now();
    const auto until = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < until) {
        s.waitInput(until);
        s.takeDamage(*area, frames, pixels);
    }
    const double secs = msSince(start, Clock::now()) / 1000;
    std::printf("frames_per_s=%.2f pixels_per_frame=%.0f window_pixels=%d\n", frames / secs,
                frames ? pixels / frames : 0.0, area->w * area->h);
    return 0;
}

// Glyphs of text on the screen, dark on light or light on dark (some
// programs start in a dark look): shapes between a small letter and a large
// heading in height, never much wider than tall.
long glyphsOnScreen(Probe& s, const Rect& screen) {
    const auto& px = s.grab(screen);
    long n = 0;
    for (const std::uint32_t bg : {0xffffffu, 0x000000u}) {
        long found = 0;
        for (const Rect& r : shapes(px, screen.w, screen.h, bg, 6))
            found += r.h <= 60 && r.w <= 2 * r.h;
        n = std::max(n, found);
    }
    return n;
}

int runShown(Probe& s, long glyphs, double seconds) {
    const Rect screen = s.clearScreen();
    long frames = 0;
    double pixels = 0;
    // The window of a program that has just ended may still be on the
    // screen for a moment: the watch starts once it is gone.
    const auto clearBy = Clock::now() + std::chrono::seconds(20);
    while (glyphsOnScreen(s, screen) >= glyphs / 4 && Clock::now() < clearBy) {
        s.waitInput(std::min(clearBy, Clock::now() + std::chrono::milliseconds(200)));
        s.takeDamage(screen, frames, pixels);
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < until) {
        const long n = glyphsOnScreen(s, screen);
        if (n >= glyphs) {
            const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch());
            std::printf("shown_at_ms=%lld glyphs=%ld\n", static_cast<long long>(wall.count()), n);
            return 0;
        }
        s.waitInput(std::min(until, Clock::now() + std::chrono::milliseconds(200)));
        s.takeDamage(screen, frames, pixels);
    }
    return Probe::failed("the text never showed up");
}

int runType(Probe& s, Window win, double rate, long keys) {
    auto winArea = s.windowRect(win);
    if (!winArea)
        return Probe::failed("no such window on the screen");
    // Two calibration digits, one after the other: where the line is, how
    // wide a digit is and how far the next one starts. They are looked for
    // below the window's header bar and above its bottom strip, where a
    // changed title or word count would be new ink too.
    const int band = std::min(80, winArea->h / 6);
    const Rect wa{winArea->x, winArea->y + band, winArea->w, winArea->h - 2 * band};
    const auto before = s.grab(wa);
    const std::uint32_t bg = background(before);
    std::vector<Rect> first;
    s.key(XK_8);
    if (!waitScreen(s, wa, std::chrono::seconds(60), [&](const std::vector<std::uint32_t>& px) {
            first = newShapes(before, px, wa.w, wa.h, bg);
            return first.size() == 1;
        }))
        return Probe::failed("the first calibration digit never showed up");
    std::vector<Rect> two;
    s.key(XK_8);
    if (!waitScreen(s, wa, std::chrono::seconds(60), [&](const std::vector<std::uint32_t>& px) {
            two = newShapes(before, px, wa.w, wa.h, bg);
            return two.size() == 2 || (two.size() == 1 && two[0].w > first[0].w * 3 / 2);
        }))
        return Probe::failed("the second calibration digit never showed up");
    const Rect glyph = first[0];
    double advance, gap;
    if (two.size() == 2) {
        std::sort(two.begin(), two.end(), [](const Rect& a, const Rect& b) { return a.x < b.x; });
        advance = two[1].x - two[0].x;
        gap = advance - glyph.w;
    } else {
        advance = two[0].w / 2.0;
        gap = 0;
    }
    if (advance < 3)
        return Probe::failed("the digits are too narrow to tell apart");
    // The lines the typing fills: from the calibration line down, as far as
    // the text of all keys can wrap, and across to the window's right edge.
    const int lineH = glyph.h * 5 / 2;
    const int textW = wa.w - glyph.x;
    const int lines = static_cast<int>(std::ceil((keys + 2) * advance * 1.25 / std::max(1, textW - 40))) + 2;
    Rect area{wa.x + std::max(0, glyph.x - 2), wa.y + std::max(0, glyph.y - glyph.h / 2), 0, 0};
    area.w = wa.x + wa.w - area.x;
    area.h = std::min(wa.y + wa.h - area.y, lines * lineH);
    if (area.w <= 0 || area.h <= 0)
        return Probe::failed("no room below the calibration digits");
    // NORAVI_KEY_GLYPH_GO=FILE: once calibrated, say so (FILE.ready) and
    // type only once FILE exists, so a benchmark can start something (an
    // export) between the calibration and the keys it wants timed.
    if (const char* go = std::getenv("NORAVI_KEY_GLYPH_GO")) {
        if (FILE* ready = std::fopen((std::string(go) + ".ready").c_str(), "w"))
            std::fclose(ready);
        const auto until = Clock::now() + std::chrono::seconds(600);
        while (access(go, F_OK) != 0) {
            if (Clock::now() > until)
                return Probe::failed("never told to go");
            usleep(20000);
        }
    }
    // Whatever ink stood there before counts as nothing.
    const auto start = s.grab(area);
    const int minH = glyph.h * 2 / 3;
    const int base = digitsIn(shapes(start, area.w, area.h, bg, minH), advance, gap) - 2;
    auto digitsOnScreen = [&](const std::vector<std::uint32_t>& px) {
        return digitsIn(shapes(px, area.w, area.h, bg, minH), advance, gap) - base - 2;
    };
    if (digitsOnScreen(start) != 0)
        return Probe::failed("the calibration digits are not where they were");

    // Keys: "8888 " repeated, the last one a digit.
    std::vector<bool> isDigit(keys);
    for (long i = 0; i < keys; ++i)
        isDigit[i] = (i % 5) != 4;
    if (keys > 0)
        isDigit[keys - 1] = true;
    std::vector<long> digitKey;  // the key index of the n-th digit
    for (long i = 0; i < keys; ++i)
        if (isDigit[i])
            digitKey.push_back(i);
    std::vector<Clock::time_point> sent(keys), shown(digitKey.size());
    std::vector<bool> seen(digitKey.size());
    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
    const auto t0 = Clock::now() + std::chrono::milliseconds(50);
    long next = 0;
    long frames = 0;
    double pixels = 0;
    s.takeDamage(area, frames, pixels);
    frames = 0;
    size_t showing = 0;
    auto lastChange = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        if (next < keys && now >= t0 + next * interval) {
            sent[next] = Clock::now();
            s.key(isDigit[next] ? XK_8 : XK_space);
            ++next;
            continue;
        }
        if (next == keys && showing == digitKey.size())
            break;
        // Keys that never show up end the run a while after the last change.
        if (next == keys && now - std::max(lastChange, sent[keys - 1]) > std::chrono::seconds(30))
            break;
        s.waitInput(next < keys ? t0 + next * interval : now + std::chrono::milliseconds(500));
        if (!s.takeDamage(area, frames, pixels))
            continue;
        const auto at = Clock::now();
        const int n = std::clamp(digitsOnScreen(s.grab(area)), 0, static_cast<int>(digitKey.size()));
        // Only keys already sent can be on screen; ink of anything else
        // (a menu, a spelling mark) is not a digit typed.
        for (size_t d = 0; d < static_cast<size_t>(n); ++d) {
            if (seen[d] || digitKey[d] >= next)
                continue;
            seen[d] = true;
            shown[d] = at;
            showing = std::max(showing, d + 1);
            lastChange = at;
        }
    }
    std::vector<double> lat;
    for (size_t d = 0; d < digitKey.size(); ++d)
        if (seen[d])
            lat.push_back(msSince(sent[digitKey[d]], shown[d]));
    const long missing = static_cast<long>(digitKey.size() - lat.size());
    const double backlog = seen.empty() || !seen.back() ? NAN : msSince(sent[digitKey.back()], shown.back());
    std::printf("keys=%ld rate=%.1f p50_ms=%.1f p95_ms=%.1f max_ms=%.1f backlog_ms=%.1f missing=%ld frames=%ld "
                "pixels_per_frame=%.0f advance_px=%.1f\n",
                keys, rate, percentile(lat, 0.5), percentile(lat, 0.95), percentile(lat, 1.0), backlog, missing, frames,
                frames ? pixels / frames : 0.0, advance);
    return missing == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s type WINDOW RATE KEYS | idle WINDOW SECONDS | shown GLYPHS SECONDS\n", argv[0]);
        return 2;
    }
    const std::string_view mode = argv[1];
    if (mode == "shown" && argc == 4) {
        const auto glyphs = number(argv[2]);
        if (!glyphs || *glyphs < 1)
            return Probe::failed("GLYPHS is a positive number");
        Probe s;
        if (!s.open())
            return 2;
        return runShown(s, *glyphs, std::strtod(argv[3], nullptr));
    }
    const auto win = number(argv[2]);
    if (!win)
        return Probe::failed("WINDOW is a window id");
    Probe s;
    if (!s.open())
        return 2;
    if (mode == "idle" && argc == 4)
        return runIdle(s, static_cast<Window>(*win), std::strtod(argv[3], nullptr));
    if (mode == "type" && argc == 5) {
        const auto keys = number(argv[4]);
        const double rate = std::strtod(argv[3], nullptr);
        if (!keys || *keys < 1 || rate <= 0)
            return Probe::failed("RATE and KEYS are positive numbers");
        return runType(s, static_cast<Window>(*win), rate, *keys);
    }
    std::fprintf(stderr, "usage: %s type WINDOW RATE KEYS | idle WINDOW SECONDS | shown GLYPHS SECONDS\n", argv[0]);
    return 2;
}
