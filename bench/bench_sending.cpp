// CPU time that the waits cost: a 3-second pause, and a whole send to a gateway that answers
// after 2 seconds (its 3-second pause included).
#include "windowkit/MessageEdit.h"
#include "app/Pause.h"
#include "tests/support/TestProgram.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <sys/resource.h>

using windowkit::MessageEdit;

namespace {

// User plus system CPU time of this process, in seconds.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Times run() by wall clock and CPU. 0.03 s of CPU over 3 s of wall time prints 30 ms and 1 % of
// one core.
template <typename F>
void measure(const char* what, F&& run)
{
    QElapsedTimer wall;
    const double cpuBefore = cpuSeconds();
    wall.start();
    run();
    const double cpu = cpuSeconds() - cpuBefore;
    const double elapsed = wall.elapsed() / 1000.0;
    std::printf("%-58s wall %.2f s, cpu %.1f ms = %.2f %% of one core\n", what, elapsed,
                cpu * 1000, 100 * cpu / elapsed);
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    TestProgram t;
    t.writeFile("profile.kvd", "Bench\r\n\r\n\r\n\r\n\r\n");
    // The test gateway holds each answer for 2 seconds.
    t.server.delayMs = 2000;
    // resultShown takes its value from a default-built ProgramSettings.
    t.settings.resultShown = ProgramSettings().resultShown;
    t.start();
    // Lets the started program settle before any measurement.
    QTest::qWait(500);

    measure("Pause(3)", [] { Pause(std::chrono::seconds(3)); });
    measure("Pause(3) again", [] { Pause(std::chrono::seconds(3)); });

    t.find<QLineEdit>("txtPhone")->setText("79161234567");
    t.find<MessageEdit>("txtMessage")->setPlainText("Проверка связи");
    measure("send, gateway answers after 2 s, then the 3-s pause", [&] {
        // The measurement ends when click() returns.
        t.find<QPushButton>("Command1")->click();
    });
    // Exit status 0 only if the gateway got exactly one request.
    return t.gatewayRequests().size() == 1 ? 0 : 1;
}
