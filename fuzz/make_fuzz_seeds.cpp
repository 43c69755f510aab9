// Writes the fuzzers' seeds into DIR/<fuzzer>/: the simulated regulator's real reply to every
// station service (so the reply fuzzer starts from telegrams that pass the rules, the
// measurement records included), the requests the program sends, a settings file, command
// lines, station descriptions and Czech texts.
//   make_fuzz_seeds DIR
#include "buslink/frame.h"
#include "buslink/inprocess_backend.h"
#include "buslink/link.h"
#include "buslink/serial_line.h"
#include "buslink/services.h"
#include "model/bus.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Passes telegrams to the simulated line and keeps each reply.
class Recorder final : public rk50::BusPeer {
public:
    explicit Recorder(std::shared_ptr<vexa04::SimulatedBus> bus) : bus_(std::move(bus)) {}
    void receive(const std::uint8_t* data, std::size_t n, std::int64_t atUs, std::int32_t baudRate,
                 std::vector<rk50::TimedByte>& reply) override {
        const std::size_t before = reply.size();
        bus_->receive(data, n, atUs, baudRate, reply);
        if (reply.size() > before) {
            Bytes bytes;
            for (std::size_t i = before; i < reply.size(); ++i)
                bytes.push_back(reply[i].value);
            replies.push_back(bytes);
        }
    }
    std::vector<Bytes> replies;

private:
    std::shared_ptr<vexa04::SimulatedBus> bus_;
};

void Write(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

std::string Text(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    constexpr std::uint8_t kDa = 1;
    constexpr std::uint8_t kSa = 0;

    rk50::VirtualClock clock(1'000'000);
    auto ports = std::make_shared<rk50::InProcessPorts>(clock);
    auto bus = std::make_shared<vexa04::SimulatedBus>();
    vexa04::StationConfig station;
    station.address = kDa;
    bus->addStation(station);
    auto recorder = std::make_shared<Recorder>(bus);
    ports->addDevice("sim", recorder);
    rk50::SerialLine line(std::make_unique<rk50::InProcessBackend>(ports));
    line.portMap.setDevice(1, "sim");
    if (line.OpenPort(1) != 0)
        return 1;
    rk50::Link link(line);
    rk50::SetDestinationAddress(link, kDa);
    rk50::SetSourceAddress(link, kSa);
    std::uint8_t b = 0;
    std::uint16_t w = 0;
    std::uint32_t d = 0;
    rk50::RequestStatus(link);
    rk50::ReadIdentification(link);
    rk50::ReadDeviceType(link);
    rk50::ReadDeviceVersion(link);
    rk50::ReadByte(link, 24, 3, b);
    rk50::ReadWord(link, 1, 0, w);
    rk50::ReadDword(link, 1, 0, d);
    rk50::ReadIndexedWord(link, 1, 0, 0, 0, w);
    rk50::ReadIndexedDword(link, 1, 0, 0, 0, d);
    rk50::WriteByte(link, 24, 3, 1);
    rk50::ReadMeasurements(link);
    rk50::ReadRecordValue(link, 0, 0, d);
    line.ClosePort();

    int n = 0;
    for (const Bytes& reply : recorder->replies) {
        std::string seed{static_cast<char>(kDa), static_cast<char>(kSa), '\0'};
        seed += Text(reply);
        Write(out / "fuzz_replies", "reply-" + std::to_string(n++), seed);
    }
    // The requests, one a seed and all of them in a row; byte 1 asks for 64-byte pieces.
    std::string all{static_cast<char>(kDa), static_cast<char>(127)};
    n = 0;
    for (const Bytes& request : ports->written("sim")) {
        Write(out / "fuzz_sim_telegrams", "request-" + std::to_string(n++),
              std::string{static_cast<char>(kDa), static_cast<char>(127)} + Text(request));
        all += Text(request);
    }
    Write(out / "fuzz_sim_telegrams", "requests-all", all);

    Write(out / "fuzz_settings", "store.ini",
          "[DESKTOP]\nLeft=192\nTop=107\nHeight=530\nWidth=710\n\n[ZAZNAM]\nJ_SOUB=1\nSOUBOR=1\n"
          "GRAF=1\nSTART=0\nNAME=VEXA04_záznam\n\n[GRAF]\nG3D=1\nR3D=35\nPOCET=200\n\n"
          "[ADRESA]\nSA=0\nDA=58\n\n[PORT]\nCOM=3\nBAUDRATE=19200\n\n[PORTMAP]\n"
          "COM1=/dev/ttyUSB0\nCOM3=\"/dev/serial/by-id/usb-FTDI_A, \\\"x\\\"-if00-port0\"\n");
    const std::vector<std::vector<std::string>> commandLines = {
        {"--device", "/dev/ttyUSB0", "--da", "1", "status"},
        {"--com", "3", "--baud", "19200", "ident"},
        {"--da=5", "read", "float", "40", "2"},
        {"write", "iword", "7", "1", "2", "3", "-5"},
        {"--sa", "3", "record-value", "3", "255"},
        {"scan", "0", "127"},
        {"measure"},
    };
    n = 0;
    for (const auto& args : commandLines) {
        std::string seed;
        for (std::size_t i = 0; i < args.size(); ++i)
            seed += (i ? std::string(1, '\0') : std::string()) + args[i];
        Write(out / "fuzz_cli_args", "args-" + std::to_string(n++), seed);
    }
    Write(out / "fuzz_sim_config", "stations.cfg",
          "# two regulators\n1:firmware=LX-T-40-03\n5:firmware=LX-T-40-01:ident=fallback\n"
          "20:fault=silent,gap:history=off\n21:type=Měřicí ústředna č. 5:version=Ver.1.30\n");
    Write(out / "fuzz_cp1250", "czech.txt",
          "Sériový port COM3 nelze otevřít; Chyba při čtení záznamu; Čas; žluťoučký kůň € ✓");
    // Parameter files: a small whole one with every kind of value, and one a hand has been at.
    const std::string header = "rk50-parameter-set = 1\nprogram = 1.0.0\n"
                               "date = 2026-12-14T20:56:08Z\nfirmware = LX-T-40-03\n"
                               "variant = 3\nstation = 1\n";
    Write(out / "fuzz_parameter_set", "set.txt",
          header + "all FILT ost.filter = 2  # Filtr\n"
                   "c1 SENS sens.sensorType = 1  # Typ senzoru: 4 až 20 mA\n"
                   "c1 OPL_ ala.alarmLow = 0.1 0x3DCCCCCD  # Optický alarm LOW\n"
                   "c2 _AT_ rego.action = -5\nall HES1 ost.password1 = 4321\n"
                   "c2 RAMP programs.rampTime[0][3] = -300\n"
                   "c1 PR_H programs.profileType = 1\nend = 7\n");
    Write(out / "fuzz_parameter_set", "edited.txt",
          "\xEF\xBB\xBFrk50-parameter-set = 1\r\n   program = 1.0.0 # x\r\n"
          "\tdate = 2026-12-14\r\n    firmware = LX-T-40-03\r\nvariant = 3\nstation = 1\n"
          "c3 HYST rego.hysteresis = nan\nc4 ETRM programs.curveAir[4][4] = -1e-45\n"
          "c1 XYZ_ rego.future = 5\nnewheader = x\nend = 3\n");
    // A service report's content as rk50-cli hands it to rk50-report.
    Write(out / "fuzz_report_text", "report.txt",
          "rk50-service-report\t1\ntitle\tServisní protokol regulátoru\n"
          "header\tZákazník, místo\tKotelna\\x09Jih\\\\\n"
          "table\tStránka REGO\t\ncolumns\tParametr\tPopis\tOkruh 1\n"
          "widths\t11\t36\t23\nrow\t-HYST\t-Hystereze\tD0.25\n"
          "row\t-\tRvzor\tR0.1\nrow\t-OPL_\t-Optický alarm LOW\tNnepřečteno\n"
          "signature\tServisní technik\nend\t10\n");
    std::printf("seeds in %s\n", out.string().c_str());
    return 0;
}
