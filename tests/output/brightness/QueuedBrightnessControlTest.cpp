#include "output/brightness/QueuedBrightnessControl.h"

#include <gtest/gtest.h>

#include <future>

#include "base/SerialQueue.h"
#include "output/brightness/FakeBrightnessControl.h"

namespace tolvane::output {
namespace {

// A worker held busy until released, as by a slow DDC exchange.
struct BusyWorker {
    BusyWorker() { hold(); }
    ~BusyWorker() { free(); }
    void hold() {
        release = std::promise<void>();
        released = false;
        queue.async([future = release.get_future().share()] { future.wait(); });
    }
    void free() {
        if (!released) {
            released = true;
            release.set_value();
        }
        queue.sync([] {});
    }

    std::promise<void> release;
    bool released = false;
    base::SerialQueue queue{"busy brightness worker"};
};

// A device that only notes what it is given.
class Recorder final : public BrightnessControl {
  public:
    explicit Recorder(std::vector<double>& written) : written_(written) {}
    std::optional<double> read() override { return 0.3; }
    bool write(double value) override {
        written_.push_back(value);
        return true;
    }

  private:
    std::vector<double>& written_;
};

TEST(QueuedBrightnessControl, AnswersAtOnceAndTheDeviceCatchesUpWithTheLatestValue) {
    auto device = std::make_unique<FakeBrightnessControl>(0.4);
    FakeBrightnessControl& fake = *device;
    BusyWorker worker;
    {
        QueuedBrightnessControl control(std::move(device), 0.4, worker.queue);
        EXPECT_EQ(control.read(), 0.4);
        for (double value : {0.2, 0.5, 0.9}) {
            EXPECT_TRUE(control.write(value));
            EXPECT_EQ(control.read(), value) << "known before the device has it";
        }
        worker.free();
        EXPECT_EQ(fake.writes, std::vector<double>{0.9}) << "only the latest value is written";
        EXPECT_EQ(control.read(), 0.9);

        // A device that refuses: what it reads afterwards stands.
        worker.hold();
        fake.refusesWrites = true;
        EXPECT_TRUE(control.write(0.1));
        EXPECT_EQ(control.read(), 0.1);
        worker.free();
        EXPECT_EQ(control.read(), 0.9);
        fake.refusesWrites = false;
    }
    // A write still queued when the control goes (a brightness put back at the end) is done.
    std::vector<double> written;
    BusyWorker again;
    {
        QueuedBrightnessControl control(std::make_unique<Recorder>(written), 0.3, again.queue);
        control.write(0.8);
    }
    again.free();
    EXPECT_EQ(written, std::vector<double>{0.8});
}

}  // namespace
}  // namespace tolvane::output
