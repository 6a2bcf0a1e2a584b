#include "macos_file_drop/drop_queue.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QObject>
#include <QPointer>

#include "macos_file_drop/macos_file_drop.h"

namespace velkaro::macos_file_drop {
namespace {

using Paths = std::vector<std::string>;

class DropQueue : public ::testing::Test {
protected:
    void SetUp() override { set_active(true); }
    void TearDown() override { set_active(false); }
};

PathsCallback record(std::vector<std::string>& log, const std::string& who) {
    return [&log, who](const Paths& paths) {
        std::string line = who + ":";
        for (const auto& p : paths) line += " " + p;
        log.push_back(line);
    };
}

TEST_F(DropQueue, DeliversDropsInArrivalOrderAndOnlyOnce) {
    std::vector<std::string> log;
    Paths first{"/a.png", "/b.png", "/c.png"};
    queue_paths(record(log, "B"), first);
    first.clear();  // the queue holds its own copy
    queue_paths(record(log, "A"), {"/d.tif"});
    queue_paths(record(log, "A"), {});        // nothing to deliver
    queue_paths(PathsCallback(), {"/e.png"});  // nobody to deliver to
    EXPECT_EQ(queued_count(), 2u);

    drain_path_drop_queue();
    EXPECT_EQ(log, (std::vector<std::string>{"B: /a.png /b.png /c.png", "A: /d.tif"}));
    drain_path_drop_queue();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(queued_count(), 0u);
}

TEST_F(DropQueue, AThrowingCallbackIsLoggedOnceAndTheNextEntryStillArrives) {
    std::vector<std::string> log;
    queue_paths([](const Paths&) { throw std::runtime_error("cannot open\nthat file"); }, {"/x.png"});
    queue_paths([](const Paths&) { throw 42; }, {"/y.png"});
    queue_paths(record(log, "next"), {"/z.png"});

    testing::internal::CaptureStderr();
    drain_path_drop_queue();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "Velkaro macOS drop queue: cannot open that file\n"
              "Velkaro macOS drop queue: unknown error\n");
    EXPECT_EQ(log, (std::vector<std::string>{"next: /z.png"}));
}

TEST_F(DropQueue, AnEntryForADestroyedReceiverDoesNothing) {
    // The contract of the callback: a weak reference, checked at delivery.
    auto* panel = new QObject;
    int delivered = 0;
    queue_paths([p = QPointer<QObject>(panel), &delivered](const Paths&) {
        if (!p) return;
        ++delivered;
    }, {"/a.png"});
    delete panel;
    drain_path_drop_queue();
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(queued_count(), 0u);
}

TEST_F(DropQueue, EntriesQueuedOrDrainedInsideACallbackAreDeliveredExactlyOnce) {
    std::vector<std::string> log;
    queue_paths([&log](const Paths&) {
        log.push_back("1");
        queue_paths([&log](const Paths&) { log.push_back("3"); }, {"/c"});
        // A message box inside a callback runs the event loop, and with it the poll.
        drain_path_drop_queue();
        queue_paths([&log](const Paths&) { log.push_back("4"); }, {"/d"});
    }, {"/a"});
    queue_paths([&log](const Paths&) { log.push_back("2"); }, {"/b"});

    drain_path_drop_queue();
    EXPECT_EQ(log, (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(queued_count(), 0u);
}

TEST(DropQueueOff, EntryPointsDoNothing) {
    set_active(false);
    int delivered = 0;
    queue_paths([&delivered](const Paths&) { ++delivered; }, {"/a.png"});
    EXPECT_EQ(queued_count(), 0u);
    drain_path_drop_queue();
    EXPECT_EQ(delivered, 0);
    QWidget canvas;
    EXPECT_EQ(install_on_canvas(&canvas, [](const Paths&) {}), nullptr);
}

TEST(DropQueueOff, SwitchingOffForgetsQueuedDrops) {
    set_active(true);
    int delivered = 0;
    queue_paths([&delivered](const Paths&) { ++delivered; }, {"/a.png"});
    set_active(false);
    set_active(true);
    drain_path_drop_queue();
    EXPECT_EQ(delivered, 0);
    set_active(false);
}

}  // namespace
}  // namespace velkaro::macos_file_drop
