// scale-sim: a weighbridge indicator on a pseudo-terminal.
//
// Opens a pseudo-terminal, prints the path of its slave side as the first line of standard output,
// and writes indicator frames to it at a chosen rate, with a weight that follows a script and
// with faults on demand. The program (or a test) opens the printed path like a serial port.
//
//   scale-sim [--shape bm100|mx100|sign|blanks] [--start C] [--trailer none|crlf]
//             [--rate FRAMES_PER_SECOND] [--baud N] [--script SCRIPT] [--loop] [--frames N]
//             [--cut-every N] [--garbage-every N] [--garbage-max N] [--silence AT:DURATION]
//             [--seed N] [--verbose]
//
// Shapes (weight 12340 kg, start character "="):
//   bm100   =0012340            seven digits of kilograms
//   mx100   =0123400            seven digits of tenths of a kilogram
//   sign    =+012340kg CR LF    sign, six digits, unit
//   blanks  =  12340 kg CR LF   seven positions padded with blanks, a blank, unit
//
// A script is a list of weight:duration points; the weight moves in a straight line from each
// point to the next over the point's duration and stays at the last point:
//   "0:2s,32480:5s,32480:3s,0"   a truck drives on (2 s), stands (5 s), drives off (3 s)
// Durations are seconds ("2", "2s", "1.5s") or milliseconds ("500ms").
//
// --baud paces the bytes as a line of that speed would (ten bits a byte); without it a frame is
// written at once. Faults: --cut-every N sends only the first half of every Nth frame,
// --garbage-every N puts random bytes before every Nth frame, --silence AT:DURATION stops sending
// at AT for DURATION.
//
// Commands on standard input, one a line, each answered by one line on standard output:
//   weight W        hold the weight W (the script stops)     -> "ok weight W"
//   script S        follow a new script from now             -> "ok script"
//   pause / resume  stop / go on sending                     -> "paused SEQ WEIGHT" / "ok resume"
//                   (SEQ: frames sent; WEIGHT: the weight of the last one)
//   silence MS      send nothing for MS milliseconds         -> "ok silence MS"
//   cut             send only half of the next frame         -> "ok cut"
//   garbage N       send N random bytes now                  -> "ok garbage N"
//   status          -> "status SEQ WEIGHT"
//   quit            end the program

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <random>
#include <string>
#include <sys/prctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

struct Point {
    long weight = 0;
    long durationMs = 0;
};

struct Options {
    std::string shape = "bm100";
    char start = '=';
    std::optional<bool> crlf;
    double rate = 10.0;
    long baud = 0;
    std::vector<Point> script{{0, 0}};
    bool loop = false;
    long frames = -1;
    long cutEvery = 0;
    long garbageEvery = 0;
    long garbageMax = 12;
    std::vector<std::pair<long, long>> silences;  // at, duration (ms)
    unsigned seed = 1;
    bool verbose = false;
};

[[noreturn]] void usage(const char* message)
{
    std::fprintf(stderr, "scale-sim: %s\n", message);
    std::exit(2);
}

bool parseDuration(std::string text, long& ms)
{
    double factor = 1000.0;
    if (text.size() > 2 && text.compare(text.size() - 2, 2, "ms") == 0) {
        factor = 1.0;
        text.resize(text.size() - 2);
    } else if (!text.empty() && text.back() == 's') {
        text.pop_back();
    }
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != 0 || v < 0) return false;
    ms = static_cast<long>(std::llround(v * factor));
    return true;
}

bool parseLong(const std::string& text, long& v)
{
    char* end = nullptr;
    errno = 0;
    v = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && errno == 0;
}

bool parseScript(const std::string& text, std::vector<Point>& out)
{
    std::vector<Point> points;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t comma = text.find(',', pos);
        const std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        Point p;
        const size_t colon = item.find(':');
        if (!parseLong(item.substr(0, colon), p.weight)) return false;
        if (colon != std::string::npos && !parseDuration(item.substr(colon + 1), p.durationMs)) return false;
        points.push_back(p);
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    if (points.empty()) return false;
    out = points;
    return true;
}

long scriptWeight(const std::vector<Point>& script, long t, bool loop)
{
    long total = 0;
    for (const Point& p : script) total += p.durationMs;
    if (loop && total > 0) t %= total;
    for (size_t i = 0; i < script.size(); ++i) {
        const Point& p = script[i];
        if (i + 1 == script.size()) return p.weight;
        if (t < p.durationMs) {
            const double f = static_cast<double>(t) / static_cast<double>(p.durationMs);
            return p.weight + std::lround(static_cast<double>(script[i + 1].weight - p.weight) * f);
        }
        t -= p.durationMs;
    }
    return script.back().weight;
}

std::string padded(long value, int width, char fill)
{
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) > width) digits = std::string(static_cast<size_t>(width), '9');
    return std::string(static_cast<size_t>(width) - digits.size(), fill) + digits;
}

std::string frameFor(const Options& o, long weight)
{
    std::string f(1, o.start);
    bool crlf = false;
    if (o.shape == "bm100") {
        f += padded(std::max(0L, weight), 7, '0');
    } else if (o.shape == "mx100") {
        f += padded(std::max(0L, weight) * 10, 7, '0');
    } else if (o.shape == "sign") {
        f += weight < 0 ? '-' : '+';
        f += padded(std::labs(weight), 6, '0') + "kg";
        crlf = true;
    } else {  // blanks
        f += padded(weight, 7, ' ') + " kg";
        crlf = true;
    }
    if (o.crlf.value_or(crlf)) f += "\r\n";
    return f;
}

int g_master = -1;

// Writes to the line. When the receiver's buffer is full the rest is lost, as on a real line.
void send(const std::string& bytes, long baud)
{
    if (baud <= 0) {
        const ssize_t w = ::write(g_master, bytes.data(), bytes.size());
        (void)w;
        return;
    }
    const auto perByte = std::chrono::microseconds(10'000'000L / baud);
    for (char c : bytes) {
        const ssize_t w = ::write(g_master, &c, 1);
        (void)w;
        std::this_thread::sleep_for(perByte);
    }
}

void reply(const std::string& line)
{
    std::string l = line + "\n";
    if (std::fwrite(l.data(), 1, l.size(), stdout) != l.size() || std::fflush(stdout) != 0) std::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value for " + a).c_str());
            return argv[++i];
        };
        long n = 0;
        if (a == "--shape") {
            o.shape = value();
            if (o.shape != "bm100" && o.shape != "mx100" && o.shape != "sign" && o.shape != "blanks") usage("unknown shape");
        } else if (a == "--start") {
            const std::string v = value();
            if (v.size() != 1) usage("--start takes one character");
            o.start = v[0];
        } else if (a == "--trailer") {
            const std::string v = value();
            if (v == "crlf") o.crlf = true;
            else if (v == "none") o.crlf = false;
            else usage("--trailer is none or crlf");
        } else if (a == "--rate") {
            o.rate = std::atof(value().c_str());
            if (!(o.rate > 0 && o.rate <= 10000)) usage("bad --rate");
        } else if (a == "--baud") {
            if (!parseLong(value(), o.baud) || o.baud < 0) usage("bad --baud");
        } else if (a == "--script") {
            if (!parseScript(value(), o.script)) usage("bad --script");
        } else if (a == "--loop") {
            o.loop = true;
        } else if (a == "--frames") {
            if (!parseLong(value(), o.frames)) usage("bad --frames");
        } else if (a == "--cut-every") {
            if (!parseLong(value(), o.cutEvery) || o.cutEvery < 0) usage("bad --cut-every");
        } else if (a == "--garbage-every") {
            if (!parseLong(value(), o.garbageEvery) || o.garbageEvery < 0) usage("bad --garbage-every");
        } else if (a == "--garbage-max") {
            if (!parseLong(value(), o.garbageMax) || o.garbageMax < 1) usage("bad --garbage-max");
        } else if (a == "--silence") {
            const std::string v = value();
            const size_t colon = v.find(':');
            long at = 0, duration = 0;
            if (colon == std::string::npos || !parseDuration(v.substr(0, colon), at) || !parseDuration(v.substr(colon + 1), duration))
                usage("bad --silence");
            o.silences.emplace_back(at, duration);
        } else if (a == "--seed") {
            if (!parseLong(value(), n)) usage("bad --seed");
            o.seed = static_cast<unsigned>(n);
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--help" || a == "-h") {
            std::printf("see the comment at the top of tools/scale-sim/main.cpp\n");
            return 0;
        } else {
            usage(("unknown option " + a).c_str());
        }
    }

    // A simulator outliving the test that started it would hold its terminal for nothing.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);

    g_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (g_master < 0 || ::grantpt(g_master) != 0 || ::unlockpt(g_master) != 0) {
        std::perror("scale-sim: pseudo-terminal");
        return 1;
    }
    const char* slavePath = ::ptsname(g_master);
    if (!slavePath) {
        std::perror("scale-sim: ptsname");
        return 1;
    }
    const std::string path = slavePath;
    // Keep the slave side open, raw, so that the terminal lives while readers come and go, and
    // nothing is echoed or held back for a line end before the first reader sets it up.
    const int slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        std::perror("scale-sim: open slave");
        return 1;
    }
    termios tio {};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ::fcntl(g_master, F_SETFL, ::fcntl(g_master, F_GETFL) | O_NONBLOCK);

    reply(path);

    std::mt19937 random(o.seed);
    auto garbage = [&](long count) {
        std::string g;
        for (long i = 0; i < count; ++i) g += static_cast<char>(random() & 0xFF);
        return g;
    };

    const auto started = Clock::now();
    auto scriptStart = started;
    std::optional<long> fixedWeight;
    bool paused = false;
    bool cutNext = false;
    auto silentUntil = started;
    long seq = 0;
    long lastWeight = 0;
    const auto period = std::chrono::microseconds(static_cast<long>(1'000'000.0 / o.rate));
    auto nextFrame = started;
    bool stdinOpen = true;
    std::string input;

    auto currentWeight = [&](Clock::time_point now) {
        if (fixedWeight) return *fixedWeight;
        return scriptWeight(o.script, std::chrono::duration_cast<Millis>(now - scriptStart).count(), o.loop);
    };

    auto command = [&](const std::string& line) {
        const size_t space = line.find(' ');
        const std::string cmd = line.substr(0, space);
        const std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
        long n = 0;
        if (cmd == "weight" && parseLong(arg, n)) {
            fixedWeight = n;
            reply("ok weight " + std::to_string(n));
        } else if (cmd == "script" && parseScript(arg, o.script)) {
            fixedWeight.reset();
            scriptStart = Clock::now();
            reply("ok script");
        } else if (cmd == "pause") {
            paused = true;
            reply("paused " + std::to_string(seq) + " " + std::to_string(lastWeight));
        } else if (cmd == "resume") {
            paused = false;
            nextFrame = Clock::now();
            reply("ok resume");
        } else if (cmd == "silence" && parseLong(arg, n) && n >= 0) {
            silentUntil = Clock::now() + Millis(n);
            reply("ok silence " + std::to_string(n));
        } else if (cmd == "cut") {
            cutNext = true;
            reply("ok cut");
        } else if (cmd == "garbage" && parseLong(arg, n) && n >= 0) {
            send(garbage(n), o.baud);
            reply("ok garbage " + std::to_string(n));
        } else if (cmd == "status") {
            reply("status " + std::to_string(seq) + " " + std::to_string(lastWeight));
        } else if (cmd == "quit") {
            std::exit(0);
        } else {
            reply("error " + line);
        }
    };

    for (;;) {
        auto now = Clock::now();
        int timeout = -1;
        if (!paused) timeout = static_cast<int>(std::max<long>(0, std::chrono::duration_cast<Millis>(nextFrame - now).count()));
        pollfd p {STDIN_FILENO, POLLIN, 0};
        const int r = ::poll(&p, stdinOpen ? 1 : 0, timeout);
        if (r > 0 && (p.revents & (POLLIN | POLLHUP))) {
            char buf[512];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                stdinOpen = false;
            } else {
                input.append(buf, static_cast<size_t>(n));
                size_t nl;
                while ((nl = input.find('\n')) != std::string::npos) {
                    std::string line = input.substr(0, nl);
                    input.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    if (!line.empty()) command(line);
                }
            }
        }
        if (!stdinOpen && paused) std::this_thread::sleep_for(Millis(100));

        now = Clock::now();
        if (paused || now < nextFrame) continue;
        nextFrame += period;
        if (nextFrame < now) nextFrame = now + period;  // fell behind: no burst to catch up

        const long sinceStart = std::chrono::duration_cast<Millis>(now - started).count();
        bool silent = now < silentUntil;
        for (const auto& [at, duration] : o.silences)
            if (sinceStart >= at && sinceStart < at + duration) silent = true;
        if (silent || (o.frames >= 0 && seq >= o.frames)) continue;

        const long weight = currentWeight(now);
        std::string frame = frameFor(o, weight);
        const long number = seq + 1;
        if (o.garbageEvery > 0 && number % o.garbageEvery == 0)
            frame = garbage(1 + static_cast<long>(random() % static_cast<unsigned>(o.garbageMax))) + frame;
        if (cutNext || (o.cutEvery > 0 && number % o.cutEvery == 0)) {
            frame.resize(frame.size() / 2);
            cutNext = false;
        }
        send(frame, o.baud);
        seq = number;
        lastWeight = weight;
        if (o.verbose) reply("sent " + std::to_string(seq) + " " + std::to_string(weight));
    }
}
