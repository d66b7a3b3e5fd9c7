// Several stations on one plan through a ledger on a real PostgreSQL server: three stations with
// devices of their own set up one plan together, a station killed in the middle of a write and the line's
// board, the server restarted in the middle of a run, a station with another plan or another's name, a
// unit held on one station and redone from another, a ledger of the first schema.
#include "CliRun.h"
#include "PostgresServer.h"

#include "provisioning/Ledger.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <set>

namespace {

const char TEMPLATE[] = "BaudRate=57600\r\nSubnetMask=255.255.255.0\r\nGateway=192.168.7.1\r\n";

class ZrvlinkLedger : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.Start(&error)) << error;
        m_url = m_server.NewDatabase("line");
        m_files.Write("base.dat", TEMPLATE);
    }

    // A station's command line: the plan is an address range from 192.168.7.21 on.
    std::vector<std::string> Args(const std::string& station, int units, std::vector<std::string> more = {},
                                  const char* base = "base.dat") const {
        const std::string range = "192.168.7.21-192.168.7." + std::to_string(20 + units);
        more.insert(more.begin(), {"provision", "--template", m_files / base, "--ip-range", range, "--ledger",
                                   m_url, "--station", station, "--journal", m_files / (station + ".csv")});
        return more;
    }
    // A station run with --once over `devices`.
    CliRunResult Once(const std::string& station, int units, const CDetectedDevices& devices,
                      std::vector<std::string> more = {}) const {
        more.push_back("--once");
        return RunCli(Args(station, units, more), devices.Options());
    }
    std::vector<RecordRow> Rows() const {
        std::vector<RecordRow> rows;
        std::string error;
        EXPECT_TRUE(ReadLedgerRows(m_url, &rows, &error)) << error;
        return rows;
    }
    // "192.168.7.21: started done; ...": each unit's events, units by name.
    std::string Events() const { return EventsOf(Rows()); }
    // Units done so far; none while no station has made the ledger's tables yet (a busy machine may poll
    // before the first station has).
    int Done() const {
        std::vector<RecordRow> rows;
        std::string error;
        ReadLedgerRows(m_url, &rows, &error);
        return static_cast<int>(std::count_if(
            rows.begin(), rows.end(), [](const RecordRow& row) { return row.Event == RecordEvent::Done; }));
    }

    CPostgresServer m_server;
    std::string m_url;
    CScratchDir m_files;
};

TEST_F(ZrvlinkLedger, ThreeStationsSetUpOnePlanTogetherAndNoUnitGoesToTwoDevices) {
    constexpr int UNITS = 30;
    constexpr int STATIONS = 3;
    std::vector<CDetectedDevices> devices(STATIONS);
    std::vector<CCliProcess> stations(STATIONS);
    for (int s = 0; s < STATIONS; ++s) {
        ASSERT_TRUE(stations[s].Start(Args("line-" + std::to_string(s), UNITS), devices[s].Options()));
    }
    // Each station gets ten devices: half at once, half once the line is under way.
    for (int half = 0; half < 2; ++half) {
        for (int s = 0; s < STATIONS; ++s) {
            for (int i = half * 5; i < half * 5 + 5; ++i) {
                ASSERT_TRUE(devices[s].Plug("ttyACM" + std::to_string(i)));
            }
        }
        ASSERT_TRUE(WaitFor([&] { return Done() >= (half + 1) * 10; })) << Events();
    }
    for (auto& station : stations) {
        const CliRunResult run = station.Finish();
        EXPECT_EQ(0, run.Exit) << run.Out << run.Err;
    }
    // Every unit done once, on the port whose device holds its address now.
    std::map<std::string, std::string> donePorts;
    for (const RecordRow& row : Rows()) {
        if (row.Event == RecordEvent::Done) {
            EXPECT_TRUE(donePorts.emplace(row.Unit, row.Port).second) << row.Unit << " done twice";
        }
    }
    EXPECT_EQ(static_cast<std::size_t>(UNITS), donePorts.size());
    std::set<std::string> held;
    for (int s = 0; s < STATIONS; ++s) {
        for (int i = 0; i < 10; ++i) {
            const std::string tty = "ttyACM" + std::to_string(i);
            const std::string address = SavedAddress(devices[s].SimOf(tty));
            EXPECT_TRUE(held.insert(address).second) << address << " on two devices";
            EXPECT_EQ(donePorts[address], devices[s].DevPath(tty));
        }
    }
}

// Started while the server is down, the station waits for it and says so; then the run goes on. While it
// runs, a station with another plan or its name is refused before it touches a device.
TEST_F(ZrvlinkLedger, ServerRestartedInTheMiddleOfARunLosesNothingAndAnotherPlanOrNameIsRefused) {
    CDetectedDevices devices;
    CCliProcess station;
    ASSERT_TRUE(m_server.Stop());
    ASSERT_TRUE(station.Start(Args("line-a", 3), devices.Options()));
    ASSERT_TRUE(station.WaitOut("cannot be reached"));
    ASSERT_TRUE(m_server.StartAgain());
    ASSERT_TRUE(station.WaitOut("station: 3 units")) << station.OutSoFar();
    CDetectedDevices others;
    ASSERT_TRUE(others.Add({"ttyACM0"}));
    m_files.Write("other.dat", "BaudRate=9600\r\n");
    const struct {
        const char* Station;
        int Units;
        const char* Template;
        const char* Err;
    } refused[] = {{"line-b", 4, "base.dat", "holds another plan"},
                   {"line-b", 3, "other.dat", "holds another plan"},
                   {"line-a", 3, "base.dat", "station line-a is running already"}};
    for (const auto& c : refused) {
        const CliRunResult run = RunCli(Args(c.Station, c.Units, {"--once"}, c.Template), others.Options());
        EXPECT_EQ(32, run.Exit) << run.Out << run.Err;
        EXPECT_TRUE(Contains(run.Err, c.Err)) << run.Err;
    }
    EXPECT_EQ("", Received(others.Sim(0)));
    ASSERT_TRUE(devices.Plug("ttyACM0", {"--delay-command", "clrname:100"}));
    ASSERT_TRUE(WaitReceived(devices.Sim(0), "clrname 0\r"));
    ASSERT_TRUE(m_server.Stop());
    ASSERT_TRUE(station.WaitOut("written and verified") && station.WaitOut("events are kept in"));
    ASSERT_TRUE(m_server.StartAgain());
    ASSERT_TRUE(station.WaitOut("is back: 1 kept event(s) committed")) << station.OutSoFar();
    ASSERT_TRUE(devices.Plug("ttyACM1"));
    ASSERT_TRUE(WaitFor([&] { return Done() == 2; })) << Events();
    EXPECT_EQ(30, station.Interrupt().Exit);
    EXPECT_EQ("192.168.7.21: started done; 192.168.7.22: started done", Events());
    EXPECT_EQ("192.168.7.21", SavedAddress(devices.Sim(0)));
    EXPECT_EQ("192.168.7.22", SavedAddress(devices.Sim(1)));
}

// A ledger that stations of the first schema made (without boards) is read as it is, and upgraded in
// place by the next station, its units and events kept.
TEST_F(ZrvlinkLedger, UnitHeldOnOneStationIsRedoneFromAnotherAndALedgerOfTheFirstSchemaIsUpgraded) {
    CDetectedDevices first;
    ASSERT_TRUE(first.Add({"ttyACM0"}, {"--save-reply", "NG"}));
    EXPECT_EQ(31, Once("line-a", 2, first).Exit);
    ASSERT_TRUE(m_server.Sql("line", "DROP TABLE zrvlink_board; DROP INDEX zrvlink_event_unit; "
                                     "UPDATE zrvlink_ledger SET schema_version = 1"));
    const std::vector<std::string> status = {"ledger", "status", "--ledger", m_url, "--json"};
    const CliRunResult old = RunCli(status);
    EXPECT_EQ(0, old.Exit) << old.Err;
    EXPECT_TRUE(Contains(old.Out, "\"held\": 1")) << old.Out;
    CDetectedDevices second;
    ASSERT_TRUE(second.Add({"ttyACM0"}));
    const CliRunResult redo = Once("line-b", 2, second, {"--redo", "192.168.7.21"});
    EXPECT_EQ(30, redo.Exit) << redo.Out << redo.Err;
    EXPECT_EQ("192.168.7.21: started failed redo started done", Events());
    EXPECT_EQ("192.168.7.21", SavedAddress(second.Sim(0)));
    std::string rows;
    EXPECT_TRUE(m_server.Sql(
        "line", "SELECT schema_version FROM zrvlink_ledger; SELECT station FROM zrvlink_board", &rows));
    EXPECT_EQ("2\nline-b\n", rows);
    // Where the line stands, and its whole record, as a site's scripts see them.
    const CliRunResult now = RunCli(status);
    EXPECT_EQ(0, now.Exit) << now.Err;
    EXPECT_TRUE(Contains(now.Out, "\"Units\": {\n    \"done\": 1,\n    \"open\": 1\n  }")) << now.Out;
    EXPECT_TRUE(Contains(now.Out, "\"Name\": \"line-a\"")) << now.Out;
    EXPECT_EQ(0, RunCli({"ledger", "export", "--ledger", m_url, "--output", m_files / "site.csv"}).Exit);
    const std::string exported = ReadWholeFile(m_files / "site.csv");
    EXPECT_TRUE(Contains(exported, ",Previous Target31,Station\r\n")) << exported;
    EXPECT_TRUE(Contains(exported, ",redo,") && Contains(exported, ",line-b\r\n")) << exported;
}

// Station a is killed in the middle of a write while station b sets up the other units: a's unit stays
// held, which a's restart names. The line's board, started before any station on an empty database (a
// line without stations), shows every station under its name as it publishes its own board to the
// ledger, the killed one as stopped.
TEST_F(ZrvlinkLedger, StationKilledInTheMiddleOfAWriteKeepsItsUnitAndTheLineBoardShowsItStopped) {
    CCliProcess board;
    ASSERT_TRUE(board.Start({"ledger", "board", "--ledger", m_url, "--listen", "127.0.0.1:0"}));
    std::string out;
    ASSERT_TRUE(WaitFor([&] { return Contains(out = board.OutSoFar(), "/status.json"); }));
    httplib::Client client("127.0.0.1", std::atoi(out.c_str() + out.find(':', out.find("127.0.0.1")) + 1));
    nlohmann::json line;
    const auto status = [&] {
        const auto got = client.Get("/status.json");
        line = got && got->status == 200 ? nlohmann::json::parse(got->body, nullptr, false)
                                         : nlohmann::json::object();
        return line;
    };
    EXPECT_EQ(true, status()["Line"]["Reachable"]) << line.dump();
    EXPECT_EQ(0u, line["Stations"].size());
    CDetectedDevices first;
    CDetectedDevices second;
    CCliProcess a;
    CCliProcess b;
    ASSERT_TRUE(a.Start(Args("line-a", 3), first.Options()));
    ASSERT_TRUE(b.Start(Args("line-b", 3), second.Options()));
    ASSERT_TRUE(first.Plug("ttyACM0", {"--delay-command", "clrname:100"}));
    ASSERT_TRUE(WaitReceived(first.Sim(0), "clrname 0\r"));
    kill(a.Pid(), SIGKILL);
    a.Finish();
    ASSERT_TRUE(second.Plug("ttyACM0"));
    ASSERT_TRUE(second.Plug("ttyACM1"));
    // Every unit has its end or is held, b's tile shows its last device done and a shows as stopped.
    ASSERT_TRUE(WaitFor([&] {
        const nlohmann::json ports = status().value("Ports", nlohmann::json::array());
        return line.value("/Plan/Done"_json_pointer, 0) == 2 &&
               !line.value("/Stations/0/Running"_json_pointer, true) &&
               std::any_of(ports.begin(), ports.end(), [](const nlohmann::json& port) {
                   return port.value("Station", "") == "line-b" && port.value("Stage", "") == "done";
               });
    })) << line.dump();
    EXPECT_EQ("line-a", line["Stations"][0]["Name"]);
    EXPECT_EQ(true, line["Stations"][1]["Running"]);
    EXPECT_EQ(1, line["Plan"]["Held"]) << line.dump();
    ASSERT_EQ(1u, line["Held"].size()) << line.dump();
    EXPECT_EQ("line-a", line["Held"][0]["Station"]);
    EXPECT_TRUE(Contains(line["Held"][0].value("Instruction", ""), "station line-a stopped during it"))
        << line.dump();
    EXPECT_EQ(0, board.Interrupt().Exit);
    EXPECT_EQ(30, b.Interrupt().Exit);
    EXPECT_EQ("192.168.7.21: started; 192.168.7.22: started done; 192.168.7.23: started done", Events());
    const CliRunResult again = Once("line-a", 3, first);
    EXPECT_EQ(31, again.Exit) << again.Out;
    EXPECT_TRUE(Contains(again.Out, "192.168.7.21: its write on " + first.DevPath("ttyACM0"))) << again.Out;
}

TEST(LedgerUrl, PasswordIsNeverShown) {
    for (const char* url : {"postgresql://line:s3cret@db.example/site?sslmode=require",
                            "host=db.example user=line password=s3cret dbname=site"}) {
        const std::string shown = RedactedLedgerUrl(url);
        EXPECT_EQ(std::string::npos, shown.find("s3cret")) << shown;
        EXPECT_NE(std::string::npos, shown.find("db.example")) << shown;
    }
}

} // namespace
