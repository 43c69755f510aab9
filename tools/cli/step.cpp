// rk50-cli step and analyze: a setpoint step captured and its figures, or the figures of a
// stored capture.
#include "cli.h"

#include "analysis/capture_file.h"
#include "analysis/step_response.h"
#include "buslink/clock.h"
#include "regulator/step_test.h"
#include "system/user_file.h"
#include "text/numfmt.h"

#include <cmath>
#include <ostream>

namespace rk50::cli {

namespace {

std::optional<double> Seconds(const std::string& text, double lo, double hi) {
    const std::optional<double> v = ParseLocaleNumber(text, '.');
    if (!v || !std::isfinite(*v) || *v < lo || *v > hi)
        return std::nullopt;
    return v;
}

void Line(std::ostream& out, const char* name, const std::optional<double>& value,
          const char* unit = "") {
    out << name << ' ' << (value ? FormatFigure(*value, 4) : std::string("-"));
    if (*unit)
        out << ' ' << unit;
    out << '\n';
}

// The figures as "name value unit" lines, '-' for what the capture does not show.
int PrintFigures(const std::vector<ResponseSample>& samples, double band, std::ostream& out,
                 std::ostream& err) {
    const std::optional<StepFigures> f = AnalyseStep(samples, band);
    if (!f) {
        err << "rk50-cli: záznam neobsahuje skok žádané hodnoty s odezvou\n";
        return kExitRejected;
    }
    Line(out, "step", f->stepSize);
    Line(out, "rise_time", f->riseTime, "s");
    Line(out, "overshoot", f->overshootPercent, "%");
    Line(out, "settling_time", f->settlingTime, "s");
    Line(out, "steady_state_error", f->steadyStateError);
    Line(out, "iae", f->iae);
    Line(out, "period", f->period, "s");
    Line(out, "decay_ratio", f->decayRatio);
    const std::optional<ProcessModel> m = IdentifyProcess(samples);
    if (!m) {
        err << "rk50-cli: výstup regulátoru se nepohnul, proces nelze určit\n";
        return kExitAccepted;
    }
    const PidTuning pid = SimcTuning(*m, SampleInterval(samples));
    Line(out, "model_gain", m->gain);
    Line(out, "model_time_constant", m->timeConstant, "s");
    Line(out, "model_dead_time", m->deadTime, "s");
    Line(out, "fit", m->fit);
    Line(out, "simc_gain", pid.gain);
    Line(out, "simc_integral_time", pid.integralTime, "s");
    Line(out, "simc_derivative_time", pid.derivativeTime, "s");
    return kExitAccepted;
}

// The band around the new setpoint, % of the step: step and analyze take it alike.
std::optional<std::string> TakeBand(const std::string& text, Options& o) {
    const auto band = Seconds(text, 0.1, 50);
    if (!band)
        return "--band musí být 0.1..50 %, ne '" + text + "'";
    o.step.bandPercent = *band;
    return std::nullopt;
}

} // namespace

std::optional<std::string> ParseAnalyzeArguments(const std::vector<std::string>& args,
                                                 std::size_t pos, Options& o) {
    if (pos >= args.size())
        return "analyze potřebuje FILE";
    o.file = args[pos++];
    if (pos < args.size() && args[pos] == "--band") {
        if (pos + 1 >= args.size())
            return "volba --band potřebuje hodnotu";
        if (auto error = TakeBand(args[pos + 1], o))
            return error;
        pos += 2;
    }
    if (pos < args.size())
        return "nečekaný argument '" + args[pos] + "'";
    return std::nullopt;
}

std::optional<std::string> ParseStepArguments(const std::vector<std::string>& args, std::size_t pos,
                                              Options& o) {
    bool haveCircuit = false;
    bool haveTarget = false;
    for (; pos < args.size(); ++pos) {
        const std::string& a = args[pos];
        auto value = [&]() -> const std::string* {
            return pos + 1 < args.size() ? &args[++pos] : nullptr;
        };
        if (a == "--keep") {
            o.step.keepNewSetpoint = true;
            continue;
        }
        const std::string* v = value();
        if (!v)
            return "volba " + a + " potřebuje hodnotu";
        if (a == "--da") {
            const auto n = ParseInteger(*v, 0, 127);
            if (!n)
                return "--da musí být adresa stanice 0..127, ne '" + *v + "'";
            o.da = static_cast<std::uint8_t>(*n);
        } else if (a == "--circuit") {
            const auto n = ParseInteger(*v, 1, 4);
            if (!n)
                return "--circuit musí být 1..4, ne '" + *v + "'";
            o.step.circuit = static_cast<int>(*n) - 1;
            haveCircuit = true;
        } else if (a == "--to") {
            const auto t = Seconds(*v, -1e6, 1e6);
            if (!t)
                return "--to musí být číslo (s desetinnou tečkou), ne '" + *v + "'";
            o.step.target = static_cast<float>(*t);
            haveTarget = true;
        } else if (a == "--seconds") {
            const auto t = Seconds(*v, 1, 7 * 24 * 3600);
            if (!t)
                return "--seconds musí být 1..604800, ne '" + *v + "'";
            o.step.maxSeconds = *t;
        } else if (a == "--interval") {
            const auto t = Seconds(*v, 0.05, 3600);
            if (!t)
                return "--interval musí být 0.05..3600 sekund, ne '" + *v + "'";
            o.step.intervalSeconds = *t;
        } else if (a == "--band") {
            if (auto error = TakeBand(*v, o))
                return error;
        } else if (a == "--out") {
            if (v->empty())
                return "volba --out potřebuje soubor";
            o.file = *v;
        } else {
            return "neznámá volba '" + a + "' pro step";
        }
    }
    if (!haveCircuit || !haveTarget)
        return "step potřebuje --circuit C a --to HODNOTA";
    return std::nullopt;
}

int RunStep(const Options& o, Link& link, std::ostream& out, std::ostream& err) {
    if (!o.file.empty()) {
        if (const UserFileFault f = CheckWritableTarget(o.file); f != UserFileFault::None) {
            err << "rk50-cli: " << o.file << ": " << UserFileFaultText(f) << "\n";
            return kExitUsage;
        }
    }
    SystemClock clock;
    const StepTestResult r = RunStepTest(link, clock, o.step, o.stopRequested);
    if (r.outcome == StepOutcome::NotStarted ||
        (r.outcome == StepOutcome::DeviceGone && r.capture.samples.empty())) {
        err << "rk50-cli: skok nezačal, nic nebylo změněno: " << r.problem << "\n";
        return kExitRejected;
    }
    int status = kExitAccepted;
    switch (r.outcome) {
    case StepOutcome::Settled:
        break;
    case StepOutcome::TimeUp:
        err << "rk50-cli: odezva se do " << FormatFigure(o.step.maxSeconds, 6) << " s neustálila\n";
        break;
    case StepOutcome::Stopped:
        err << "rk50-cli: záznam odezvy přerušen\n";
        status = kExitRejected;
        break;
    case StepOutcome::DeviceGone:
        err << "rk50-cli: přístroj odpojen, původní žádaná hodnota "
            << FormatFigure(r.oldSetpoint, 7) << " nebyla vrácena\n";
        status = kExitRejected;
        break;
    case StepOutcome::NotStarted:
        break;
    }
    if (!o.step.keepNewSetpoint && r.outcome != StepOutcome::DeviceGone && !r.restored) {
        err << "rk50-cli: původní žádaná hodnota " << FormatFigure(r.oldSetpoint, 7)
            << " nebyla vrácena\n";
        status = kExitRejected;
    }
    if (r.failedReads > 0)
        err << "rk50-cli: " << r.failedReads << " čtení měřených hodnot selhalo\n";
    if (!o.file.empty()) {
        if (const UserFileFault f = ReplaceUserFile(o.file, WriteCaptureCsv(r.capture));
            f != UserFileFault::None) {
            err << "rk50-cli: " << o.file << ": " << UserFileFaultText(f) << "\n";
            status = kExitUsage;
        }
    }
    const int figures = PrintFigures(r.capture.samples, o.step.bandPercent, out, err);
    return status != kExitAccepted ? status : figures;
}

int RunAnalyze(const Options& o, std::ostream& out, std::ostream& err) {
    // A capture of a day at ten samples a second is some 30 MB.
    const UserFileRead read = ReadUserFile(o.file, 64u << 20);
    if (read.fault != UserFileFault::None || !read.bytes) {
        err << "rk50-cli: " << o.file << ": " << UserFileFaultText(read.fault) << "\n";
        return kExitUsage;
    }
    Capture capture;
    std::string error;
    if (!ReadCaptureCsv(*read.bytes, capture, error)) {
        err << "rk50-cli: " << o.file << ": " << error << "\n";
        return kExitUsage;
    }
    return PrintFigures(capture.samples, o.step.bandPercent, out, err);
}

} // namespace rk50::cli
