// What a user sees of the start-up, read from the X server's side: for each program, the time
// from starting its process to its first top-level window mapped, to that window's first
// painted pixels (its image holds more than one colour) and to the information page painted
// (a pixel of the page's own colour shows), and how many times a top-level window was mapped.
// The window's pixels are read only when the X server reports it drawn into (Damage): reading
// a large window over and over would hold up the X server, and so the program it measures.
// Runs on the X display in DISPLAY, without a window manager: `xsession --bare`.
// Usage: bench_xstartup BARE_WINDOW BARE_WEBVIEW PROGRAM
#include "bench/Median.h"
#include "tests/support/LoopbackServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSize>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>

namespace {

constexpr quint32 pageColour = 0x123456;   // the served page's background, nowhere else
constexpr int runs = 9;
int damageEvent = -1;   // the Damage extension's notify event

struct Run {
    double mapMs = -1;
    double paintMs = -1;
    double pageMs = -1;
    int maps = 0;
    QSize size;   // of the first window mapped
};

QSize windowSize(xcb_connection_t* x, xcb_window_t window)
{
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr);
    if (!g)
        return {};
    const QSize size(g->width, g->height);
    free(g);
    return size;
}

// The window's pixels as the X server holds them, RGB.
std::vector<quint32> windowImage(xcb_connection_t* x, xcb_window_t window)
{
    std::vector<quint32> image;
    const QSize size = windowSize(x, window);
    if (size.isEmpty())
        return image;
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, size.width(), size.height(),
                         ~0u),
        nullptr);
    if (!r)
        return image;
    if (r->depth >= 24) {
        const auto* data = reinterpret_cast<const quint32*>(xcb_get_image_data(r));
        const int count = xcb_get_image_data_length(r) / 4;
        image.reserve(count);
        for (int i = 0; i < count; ++i)
            image.push_back(data[i] & 0xFFFFFF);
    }
    free(r);
    return image;
}

Run measure(xcb_connection_t* x, const QString& program, const QStringList& arguments,
            bool page)
{
    while (xcb_generic_event_t* stale = xcb_poll_for_event(x))
        free(stale);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    process.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);

    Run run;
    xcb_window_t shown = 0;
    xcb_damage_damage_t damage = XCB_NONE;
    double doneAt = -1;
    while (clock.elapsed() < 30000) {
        QCoreApplication::processEvents();   // the page server
        const double now = clock.nsecsElapsed() / 1e6;
        bool drawn = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(x)) {
            const int type = e->response_type & ~0x80;
            if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                if (!map->override_redirect) {
                    ++run.maps;
                    if (run.mapMs < 0) {
                        run.mapMs = now;
                        shown = map->window;
                        run.size = windowSize(x, shown);
                        damage = xcb_generate_id(x);
                        xcb_damage_create(x, damage, shown,
                                          XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                        drawn = true;   // it may have been drawn into before
                    }
                }
            } else if (type == damageEvent) {
                drawn = true;
            }
            free(e);
        }
        if (drawn && (run.paintMs < 0 || (page && run.pageMs < 0))) {
            xcb_damage_subtract(x, damage, XCB_NONE, XCB_NONE);
            const std::vector<quint32> p = windowImage(x, shown);
            if (run.paintMs < 0 && !p.empty()
                && std::any_of(p.begin(), p.end(), [&](quint32 c) { return c != p.front(); }))
                run.paintMs = now;
            if (page && run.pageMs < 0 && std::find(p.begin(), p.end(), pageColour) != p.end())
                run.pageMs = now;
        }
        if (doneAt < 0 && run.paintMs >= 0 && (!page || run.pageMs >= 0))
            doneAt = now;
        // A window that is mapped again comes soon after: watch a while longer.
        if (doneAt >= 0 && now - doneAt > 1000)
            break;
        QThread::usleep(500);
    }
    if (damage != XCB_NONE)
        xcb_damage_destroy(x, damage);
    process.kill();
    process.waitForFinished();
    return run;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList programs = app.arguments().mid(1, 3);
    if (programs.size() != 3)
        qFatal("usage: bench_xstartup BARE_WINDOW BARE_WEBVIEW PROGRAM");

    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(x))
        qFatal("no X display: run under xsession --bare");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x, &xcb_damage_id);
    if (!ext || !ext->present)
        qFatal("the X server has no Damage extension");
    damageEvent = ext->first_event + XCB_DAMAGE_NOTIFY;
    free(xcb_damage_query_version_reply(
        x, xcb_damage_query_version(x, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    xcb_flush(x);

    LoopbackServer server;
    server.page = "<html><body style='background:#123456;color:white'>Полезная информация"
                  "</body></html>";
    const QString url = server.url("/content.html").toString();
    // Quorvel's first start (which warms the caches) gives its window's size to the yardstick
    // of the same size.
    const QSize size = measure(x, programs[2], {"--load", url}, true).size;
    const QString sizeArgument = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    const struct {
        const char* name;
        QStringList arguments;
        bool page;
        int program;
    } subjects[] = {{"bare window with a label", {"--label"}, false, 0},
                    {"the same, Quorvel's size", {"--label", "--size", sizeArgument}, false, 0},
                    {"bare window with a web view", {"--load", url}, true, 1},
                    {"Quorvel", {"--load", url}, true, 2}};
    constexpr int count = std::size(subjects);

    std::vector<Run> all[count];
    for (const auto& s : subjects)
        measure(x, programs[s.program], s.arguments, s.page);   // warm caches
    for (int i = 0; i < runs; ++i) {
        for (int s = 0; s < count; ++s) {
            all[s].push_back(measure(x, programs[subjects[s].program], subjects[s].arguments,
                                     subjects[s].page));
        }
    }

    double paint[count], page[count];
    for (int s = 0; s < count; ++s) {
        std::vector<double> maps, paints, pages;
        int mostMaps = 0;
        for (const Run& r : all[s]) {
            maps.push_back(r.mapMs);
            paints.push_back(r.paintMs);
            pages.push_back(r.pageMs);
            mostMaps = std::max(mostMaps, r.maps);
        }
        paint[s] = median(paints);
        page[s] = median(pages);
        std::printf("X start-up  %-28s mapped %6.1f ms, painted %6.1f ms, page %7.1f ms, "
                    "top-level maps per start: at most %d\n",
                    subjects[s].name, median(maps), paint[s], page[s], mostMaps);
    }
    std::printf("X start-up  Quorvel's first paint to the bare window with a label's: %.2f, to "
                "the same window's of Quorvel's size (%s): %.2f; Quorvel's page painted to the "
                "bare web view's: %.2f (medians of %d)\n",
                paint[3] / paint[0], qPrintable(sizeArgument), paint[3] / paint[1],
                page[3] / page[2], runs);
    xcb_disconnect(x);
    return 0;
}
