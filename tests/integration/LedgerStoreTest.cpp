// The ledger's store against a real PostgreSQL server, stations as CLedger objects of the test's own and a
// fault proxy between them and the server: decisions on a unit that a station may still be writing, a
// claim that commits late, a connection reset on the station's side only, a stalled server and a table
// held by a site's tool, stations of one name on two ledgers of one server, journals of another ledger,
// torn or left over at the end, rows changed by hand, and the unit-state rules kept alike by the
// station's book and by the ledger.
#include "FaultProxy.h"
#include "PostgresServer.h"
#include "SampleParams.h"
#include "SimProcess.h"
#include "TestFiles.h"

#include "persistence/ExactSetup.h"
#include "provisioning/RecordLog.h"
#include "provisioning/UnitBook.h"
#include "provisioning/ledger/Ledger.h"
#include "provisioning/ledger/LedgerSchema.h"
#include "provisioning/ledger/PgSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace {

// Far below a real station's, so that a station can be made to look stopped by moving its last contact.
constexpr int64_t WRITE_LIMIT_MS = 60000;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string AllOf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

RecordRow Row(const std::string& station, const std::string& unit, RecordEvent event,
              SaveSent save = SaveSent::Unknown) {
    RecordRow row;
    row.Time = "2026-12-07T10:00:00+01:00";
    row.Station = station;
    row.Unit = unit;
    row.Port = "/dev/ttyACM0";
    row.Event = event;
    row.Save = save;
    row.Address = unit;
    return row;
}

class LedgerStore : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.Start(&error, PostgresOptions{true})) << error;
        ASSERT_TRUE(m_proxy.Start(m_server.Port(), &error)) << error;
        m_server.NewDatabase("line");
        m_direct = m_server.Url("line");
        m_through = m_server.UrlThrough(m_proxy.Port(), "line");
        m_plan.Template = SampleParamSet();
        ASSERT_TRUE(MakeAddressRange(m_plan.Template, "192.168.7.21-192.168.7.24", &m_plan.Units, &error));
    }

    // A station on the ledger, opened; through the proxy with `proxied`.
    std::unique_ptr<CLedger> Station(const std::string& name, bool proxied = false) {
        auto ledger = std::make_unique<CLedger>(LedgerRun{
            proxied ? m_through : m_direct, name, m_files / (name + ".journal.csv"), "here", WRITE_LIMIT_MS});
        std::string error;
        EXPECT_EQ(LedgerOpen::Opened, ledger->Open(m_plan, &error)) << error;
        return ledger;
    }
    std::string Unit(int i) const { return m_plan.Units[static_cast<std::size_t>(i)].Name; }
    // One column of the ledger, rows joined by "|".
    std::string Query(const std::string& sql) {
        std::string rows;
        EXPECT_TRUE(m_server.Sql("line", sql, &rows)) << rows;
        rows.erase(rows.find_last_not_of('\n') + 1);
        std::replace(rows.begin(), rows.end(), '\n', '|');
        return rows;
    }
    ClaimResult Claim(CLedger* station, const std::string& unit, std::string* error) {
        RecordRow started = Row(station->Station(), unit, RecordEvent::Started);
        return station->Claim(&started, error);
    }

    CPostgresServer m_server;
    CFaultProxy m_proxy;
    CScratchDir m_files;
    std::string m_direct;
    std::string m_through;
    LedgerPlan m_plan;
};

// A --redo or --skip of a unit that another station may still be writing would put it on two devices:
// refused while that station runs and while it is only not seen, kept once it stopped long enough ago
// that its write cannot run any more.
TEST_F(LedgerStore, DecisionOnAUnitThatAStationMayStillBeWritingIsRefusedUntilItCannotBe) {
    auto writer = Station("s1");
    auto other = Station("s2");
    std::string error;
    ASSERT_EQ(ClaimResult::Claimed, Claim(writer.get(), Unit(0), &error)) << error;
    const struct {
        const char* Name;
        const char* LastSeen; // s1's last contact moved to this long ago; null: as it is
        RecordEvent Decision;
        bool Kept;
        const char* Said;
    } cases[] = {
        {"redo while it runs", nullptr, RecordEvent::Redo, false, "station s1 is writing it now"},
        {"skip while it runs", nullptr, RecordEvent::Skipped, false, "station s1 is writing it now"},
        {"redo while it is not seen", "30 seconds", RecordEvent::Redo, false,
         "may still be writing it until"},
        {"skip once it cannot be writing", "2 minutes", RecordEvent::Skipped, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.LastSeen != nullptr) {
            Query(std::string("UPDATE zrvlink_station SET last_seen = now() - interval '") + c.LastSeen +
                  "' WHERE name = 's1'");
        }
        error.clear();
        EXPECT_EQ(c.Kept, other->Decide(Row("s2", Unit(0), c.Decision), &error)) << error;
        EXPECT_TRUE(Has(error, c.Said)) << error;
    }
    EXPECT_EQ("skipped", Query("SELECT state FROM zrvlink_unit WHERE name = '" + Unit(0) + "'"));
}

// An event's id is taken when it is added, and seen when its transaction commits: a claim that commits
// after a later event was read is still read by every other station, and by the export.
TEST_F(LedgerStore, ClaimThatCommitsLateIsSeenByEveryStation) {
    auto reader = Station("s3");
    auto other = Station("s2");
    reader->Load();
    CPgSession late;
    PgError failure;
    ASSERT_TRUE(late.Connect(m_direct, "late claim", &failure)) << failure.Text();
    CPgTransaction claim(&late);
    RecordRow started = Row("s1", Unit(0), RecordEvent::Started);
    ASSERT_TRUE(claim.Begin("test", &failure) &&
                late.Exec("test", INSERT_EVENT, EventValues(started), &failure))
        << failure.Text();
    std::string error;
    ASSERT_TRUE(other->Append(Row("s2", Unit(1), RecordEvent::Failed, SaveSent::No), &error)) << error;
    std::vector<RecordRow> added;
    ASSERT_TRUE(reader->Refresh(&added));
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ(Unit(1), added[0].Unit);
    ASSERT_TRUE(claim.Commit("test", &failure)) << failure.Text();
    ASSERT_TRUE(reader->Refresh(&added));
    ASSERT_EQ(1u, added.size());
    EXPECT_EQ("s1", added[0].Station);
    EXPECT_EQ("2026-12-07T10:00:00+01:00", added[0].Time);
    ASSERT_TRUE(reader->Refresh(&added));
    EXPECT_EQ(0u, added.size()) << "read twice";
    std::vector<RecordRow> exported;
    ASSERT_TRUE(ReadLedgerRows(m_direct, &exported, &error)) << error;
    EXPECT_EQ(2u, exported.size());
}

// A network cut that only the station notices leaves its old server session open and answering: the
// station comes back under its own name, ends that session, and claims again.
TEST_F(LedgerStore, StationWhoseSideOfTheConnectionWasResetComesBackUnderItsName) {
    auto station = Station("s1", true);
    m_proxy.ResetClients();
    std::vector<RecordRow> added;
    ASSERT_TRUE(WaitFor([&] { return !station->Refresh(&added); }));
    ASSERT_TRUE(WaitFor([&] { return station->Refresh(&added); }, 20000)) << AllOf(station->TakeNotices());
    EXPECT_TRUE(Has(AllOf(station->TakeNotices()), "is back")) << "notices";
    EXPECT_TRUE(WaitFor([&] {
        return Query("SELECT count(*) FROM pg_stat_activity WHERE application_name LIKE 'zrvlink % s1'") ==
               "1";
    }));
    std::string error;
    EXPECT_EQ(ClaimResult::Claimed, Claim(station.get(), Unit(0), &error)) << error;
}

// No statement waits for ever: a server that stalls and a table held by a site's tool each count as the
// ledger being away, with the reason said; the station comes back once they let go.
TEST_F(LedgerStore, StalledServerOrHeldTableCountsAsAwayWithItsReason) {
    auto station = Station("s1", true);
    CPgSession tool;
    PgError failure;
    ASSERT_TRUE(tool.Connect(m_direct, "site tool", &failure)) << failure.Text();
    {
        CPgTransaction holding(&tool);
        ASSERT_TRUE(holding.Begin("test", &failure) &&
                    tool.Exec("test", "LOCK TABLE zrvlink_unit", {}, &failure))
            << failure.Text();
        std::string error;
        EXPECT_EQ(ClaimResult::Unreachable, Claim(station.get(), Unit(0), &error)) << error;
        EXPECT_TRUE(Has(AllOf(station->TakeNotices()), "SQLSTATE 55P03"));
    }
    std::vector<RecordRow> added;
    ASSERT_TRUE(WaitFor([&] { return station->Refresh(&added); }, 20000));
    m_proxy.Stall();
    EXPECT_FALSE(station->Refresh(&added));
    EXPECT_TRUE(Has(AllOf(station->TakeNotices()), "no answer from the server in time"));
    m_proxy.Pass();
    EXPECT_TRUE(WaitFor([&] { return station->Refresh(&added); }, 20000));
}

// Two sites' ledgers on one server each have a station line-1: one stopped, one running. Each ledger
// tells of its own.
TEST_F(LedgerStore, StationOfOneNameOnAnotherLedgerOfTheServerDoesNotCount) {
    auto here = Station("line-1");
    here->Close();
    m_server.NewDatabase("site_b");
    CLedger there(LedgerRun{m_server.Url("site_b"), "line-1", m_files / "b.csv", "here", WRITE_LIMIT_MS});
    std::string error;
    ASSERT_EQ(LedgerOpen::Opened, there.Open(m_plan, &error)) << error;
    LedgerStatus status;
    ASSERT_TRUE(ReadLedgerStatus(m_direct, &status, &error)) << error;
    ASSERT_EQ(1u, status.Stations.size());
    EXPECT_EQ(LedgerStationState::Stopped, status.Stations[0].State);
}

// What a journal holds goes back only to the ledger and plan it was kept for; a journal of another, or of
// an earlier zrvlink that did not name them, is set aside and kept, and said; a torn last row is said.
TEST_F(LedgerStore, JournalOfAnotherLedgerIsSetAsideAndATornOneIsSaid) {
    Station("s0")->Close();
    const std::string done = FormatRecordRow(Row("s1", Unit(0), RecordEvent::Done, SaveSent::Yes));
    const std::string identity = Query("SELECT ledger_id || '; plan ' || plan_digest FROM zrvlink_ledger");
    const struct {
        const char* Name;
        std::string Text;
        const char* Said;
        const char* State; // Unit(0)'s in the ledger afterwards
    } cases[] = {
        {"another ledger", "#zrvlink ledger journal; ledger 0; plan 0\r\n" + RecordHeaderText() + done,
         "kept for another ledger or plan (or by an earlier zrvlink that did not name them): its 1 event is "
         "not committed here",
         "open"},
        {"an earlier zrvlink", RecordHeaderText() + done, "kept for another ledger or plan", "open"},
        {"a torn last row",
         "#zrvlink ledger journal; ledger " + identity + "\r\n" + RecordHeaderText() + done + "2026-12-07T1",
         "its last row was never finished", "done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        m_files.Write("s1.journal.csv", c.Text);
        const std::set<std::string> before = m_files.Names();
        auto station = Station("s1");
        EXPECT_TRUE(Has(AllOf(station->TakeNotices()), c.Said));
        EXPECT_EQ(c.State, Query("SELECT state FROM zrvlink_unit WHERE name = '" + Unit(0) + "'"));
        const bool setAside = std::string(c.State) == "open";
        EXPECT_EQ(before.size() + (setAside ? 1 : 0), m_files.Names().size());
        station->Close();
    }
}

// Ctrl-C in the middle of a write, then the server away: the write's end is kept in the journal, and the
// station's last words say so, and where. The station's next run commits it as the end of its own write.
TEST_F(LedgerStore, EventsKeptOnlyInTheJournalAreSaidAtTheEndAndCommittedAsTheStationsOwnByItsNextRun) {
    auto station = Station("s1", true);
    std::string error;
    ASSERT_EQ(ClaimResult::Claimed, Claim(station.get(), Unit(0), &error)) << error;
    m_proxy.Stall();
    m_proxy.CutAll();
    ASSERT_TRUE(station->Append(Row("s1", Unit(0), RecordEvent::Done, SaveSent::Yes), &error)) << error;
    const std::string last = AllOf(station->Close());
    EXPECT_TRUE(Has(last, "1 event of this station is kept only in " + m_files / "s1.journal.csv")) << last;
    EXPECT_EQ("started", Query("SELECT state FROM zrvlink_unit WHERE name = '" + Unit(0) + "'"));
    station.reset();
    m_proxy.Pass();
    Query("UPDATE zrvlink_station SET stopped = now() WHERE name = 's1'"); // the run has ended
    Station("s1")->Close();
    EXPECT_EQ("done|s1", Query("SELECT state FROM zrvlink_unit WHERE name = '" + Unit(0) +
                               "'; SELECT station FROM zrvlink_event WHERE event = 'done'"));
}

// A unit row changed outside zrvlink is never claimed for the plan's unit of that name: the claim is
// rolled back and the reason said.
TEST_F(LedgerStore, ClaimedUnitThatIsNotThePlansIsRefused) {
    const struct {
        const char* Name;
        const char* Change;
        const char* Said;
    } cases[] = {
        {"another address", "SET address = '10.9.9.9'", "has the address 10.9.9.9"},
        {"a unit not in the plan", "SET name = 'X-1'", "is not in this station's plan"},
        {"another setup", "SET setup = 'BaudRate=9600'", "has another setup"},
    };
    auto station = Station("s1");
    Query("CREATE TABLE unit_as_planned AS SELECT * FROM zrvlink_unit WHERE position = 0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Query(std::string("UPDATE zrvlink_unit ") + c.Change + " WHERE position = 0");
        std::string error;
        EXPECT_EQ(ClaimResult::Failed, Claim(station.get(), Unit(0), &error));
        EXPECT_TRUE(Has(error, c.Said)) << error;
        EXPECT_EQ("open|0", Query("SELECT state FROM zrvlink_unit WHERE position = 0; "
                                  "SELECT count(*) FROM zrvlink_event"));
        Query("UPDATE zrvlink_unit u SET name = p.name, address = p.address, setup = p.setup "
              "FROM unit_as_planned p WHERE u.position = 0");
    }
}

// The same rows, appended by their stations to the ledger and applied to a station's book, leave every
// unit in the same state for the same station: the rules are one. The ledger's export, opened as a
// station opens its record, tells every unit as the ledger does: the stations' names come along.
TEST_F(LedgerStore, LedgerKeepsTheUnitStateRulesOfTheStationsBookAndItsExportTellsEveryUnitAlike) {
    const std::vector<RecordRow> rows = {
        Row("a", Unit(0), RecordEvent::Started),
        Row("a", Unit(0), RecordEvent::Done, SaveSent::Yes),
        Row("b", Unit(0), RecordEvent::Failed, SaveSent::No), // a read elsewhere says nothing of a done unit
        Row("a", Unit(1), RecordEvent::Started),
        Row("b", Unit(1), RecordEvent::Failed, SaveSent::No), // nor of one another station writes
        Row("a", Unit(1), RecordEvent::Failed, SaveSent::Maybe),
        Row("b", Unit(1), RecordEvent::Redo),
        Row("a", Unit(1), RecordEvent::Done, SaveSent::Yes), // an end that came back after the redo
        Row("b", Unit(2), RecordEvent::Started),
        Row("b", Unit(2), RecordEvent::Interrupted, SaveSent::No),
        Row("a", Unit(2), RecordEvent::Skipped),
        Row("b", Unit(2), RecordEvent::Skipped), // does not fit a skipped unit
        Row("a", Unit(3), RecordEvent::Redo),    // nor does a redo of an open one
        Row("b", Unit(3), RecordEvent::Started),
        Row("a", Unit(3), RecordEvent::Interrupted, SaveSent::Maybe), // an end of another station's write
        Row("b", Unit(3), RecordEvent::Failed, SaveSent::Maybe),
    };
    auto a = Station("a");
    auto b = Station("b");
    CUnitBook book(m_plan.Units);
    std::string error;
    for (const RecordRow& row : rows) {
        book.Apply(row);
        ASSERT_TRUE((row.Station == "a" ? a : b)->Append(row, &error)) << error;
    }
    std::vector<StoredUnit> stored;
    ASSERT_TRUE(a->UnitsNow(&stored));
    std::vector<RecordRow> exported;
    ASSERT_TRUE(ReadLedgerRows(m_direct, &exported, &error)) << error;
    CRecordLog record;
    ASSERT_TRUE(record.Open(m_files.Write("site.csv", FormatRecordText(exported, true)), &error,
                            {"", RecordFileReaders::Everyone, "pc-9"}))
        << error;
    CUnitBook fromExport(m_plan.Units);
    for (const RecordRow& row : record.Rows()) {
        fromExport.Apply(row);
    }
    ASSERT_EQ(m_plan.Units.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(stored[i].Name);
        const std::string state = UnitStateName(stored[i].Standing.State);
        EXPECT_EQ(state, UnitStateName(book.State(i)));
        EXPECT_EQ(stored[i].Standing.Station, book.StationOf(i));
        EXPECT_EQ(state, UnitStateName(fromExport.State(i)));
        EXPECT_EQ(stored[i].Standing.Station, fromExport.StationOf(i));
    }
    EXPECT_EQ("held", std::string(UnitStateName(stored[3].Standing.State)));
}

// An address shows where the server is and who connects, never a password or anything else (one that
// does not read is never echoed either: ZrvlinkLedger's usage error shows that). Every user of the PC can
// read a process's command line: a password there is told, wherever libpq would find one.
TEST(LedgerUrl, OnlyWhereTheServerIsAndWhoConnectsIsShownAndAPasswordIsFoundWhereverLibpqTakesOne) {
    const struct {
        const char* Url;
        bool Password;
        const char* Shown;
    } cases[] = {
        {"postgresql://line:s3cret@db.example:5433/"
         "site?sslmode=require&sslpassword=s3cret&options=-cx%3Ds3cret",
         true, "host=db.example port=5433 dbname=site user=line"},
        {"host=db.example user=line password=s3cret dbname=site application_name=s3cret", true,
         "host=db.example dbname=site user=line"},
        {"postgres://line:s%40cret@db.example:5432/site-a", true,
         "host=db.example port=5432 dbname=site-a user=line"},
        {"postgresql://db.example/site-a?user=line&password=secret", true,
         "host=db.example dbname=site-a user=line"},
        {"host=db.example password = 'se cret'", true, "host=db.example"},
        {"postgresql://line:@db.example/site-a", false, "host=db.example dbname=site-a user=line"},
        {"postgresql://line@[::1]:5432/site-a?sslmode=require", false,
         "host=::1 port=5432 dbname=site-a user=line"},
        {"host=db.example dbname=passwords user=password", false,
         "host=db.example dbname=passwords user=password"},
        {"host=db.example password=", false, "host=db.example"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.Password, LedgerUrlHasPassword(c.Url)) << c.Url;
        EXPECT_EQ(c.Shown, RedactedLedgerUrl(c.Url)) << c.Url;
    }
}

} // namespace
