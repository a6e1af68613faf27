#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/NotificationCenter.h"
#include "model/QuietMaking.h"
#include "model/SharedRecord.h"

namespace tolvane::model {

inline constexpr std::string_view kStateDidChange = "stateDidChange";

namespace detail {

// Records offer their merge and clean-up either as members or as free functions found by
// argument-dependent lookup; the state object accepts both forms.
template <class State>
void coalesceRecord(State& current, const State& newer) {
    if constexpr (requires { current.coalesce(newer); }) {
        current.coalesce(newer);
    } else {
        coalesce(current, newer);
    }
}

template <class State>
void normalizeRecord(State& record) {
    if constexpr (requires { record.normalize(); }) {
        record.normalize();
    } else {
        normalize(record);
    }
}

}  // namespace detail

// Base of every live show object: holds the current record and changes it only by merging a
// pending partial record into it, announcing every applied change at once with
// "stateDidChange". Main thread only.
//
// The pending record is called `new` in the model's vocabulary; C++ reserves that word, so it
// is read with new_(), replaced with setNew() and edited in place with modifyNew(). Each of the
// two writes applies the record before it returns.
//
// Construction is two-phase: a subclass's factory makes the object (so that its own fields
// and shared_from_this are ready) and then reads the first record with readState(), since
// applying a record calls the subclass's handleNewState().
template <class State>
class StateObject {
  public:
    using Writer = std::function<void(const State&)>;

    virtual ~StateObject() = default;
    StateObject(const StateObject&) = delete;
    StateObject& operator=(const StateObject&) = delete;

    const State& state() const { return state_.get(); }
    // The current record as a copy that shares its instance: another thread may read it while
    // this object goes on, since a change here then copies the instance first.
    SharedRecord<State> sharedState() const { return state_; }
    // Outside a write the pending record is empty.
    const State& new_() const { return pending_ ? *pending_ : emptyRecord(); }
    bool hasWriter() const { return static_cast<bool>(writer_); }
    bool isHandelingNewState() const { return isHandelingNewState_; }
    bool didHandleNewState() const { return didHandleNewState_; }
    bool isReadingState() const { return isReadingState_; }

    // The sender of this object's notifications: the address of the complete object, so that
    // observers can name it with a pointer of the concrete class.
    const void* notificationSender() const { return dynamic_cast<const void*>(this); }

    // Applies a record read from outside (received, stored, or handed down by a parent); the
    // writer is not told. Ignored while this object is handling a change.
    void readState(const std::optional<State>& record) {
        if (!record || isHandelingNewState_) {
            return;
        }
        isReadingState_ = true;
        setNew(*record);
        isReadingState_ = false;
    }

    // The same for a record the caller gives up: a show's record is not copied once more.
    void readState(State&& record) {
        if (isHandelingNewState_) {
            return;
        }
        isReadingState_ = true;
        setNew(std::move(record));
        isReadingState_ = false;
    }

    // The same for a record held elsewhere too: an object whose record is still empty, and
    // which taking this one changes in nothing, shares it instead of holding a copy.
    void readSharedState(const SharedRecord<State>& record) {
        if (isHandelingNewState_) {
            return;
        }
        isReadingState_ = true;
        sharedRead_ = &record;
        setNew(record.get());
        sharedRead_ = nullptr;
        isReadingState_ = false;
    }

    // Replaces the pending record and applies it.
    void setNew(State record) {
        modifyNew([&](State& pending) { pending = std::move(record); });
    }

    // Edits fields of the pending record; the end of the edit applies it.
    //
    // An edit that arrives while this object is still handling a change (from an observer or
    // a writer further up) would otherwise find the pending record half consumed and reset
    // the flags under the running pass; it is collected and applied as its own pass right
    // after the current one, before the outermost write returns.
    template <class Edit>
    void modifyNew(Edit&& edit) {
        if (isHandelingNewState_) {
            if (!followUp_) {
                followUp_ = std::make_unique<State>();
            }
            std::forward<Edit>(edit)(*followUp_);
            return;
        }
        if (!pending_) {
            pending_ = std::make_unique<State>();
        }
        std::forward<Edit>(edit)(*pending_);
        applyNewState();
    }

    // Applies the pending record: handle it, reset the pending record and the flags, then
    // normalise and announce.
    void applyNewState() {
        if (isHandelingNewState_) {
            return;  // a pass is running; its own reset and announcement follow
        }
        const bool reading = isReadingState_;
        for (;;) {
            isHandelingNewState_ = true;
            handleNewState();
            isHandelingNewState_ = false;
            didHandleNewState_ = false;
            pending_.reset();
            postStateChange();
            if (!followUp_) {
                break;
            }
            // A collected edit is this object's own, never a read: it goes to the writer.
            pending_ = std::move(followUp_);
            isReadingState_ = false;
        }
        isReadingState_ = reading;
    }

  protected:
    explicit StateObject(Writer writer = {}) : writer_(std::move(writer)) {}

    // Merges the pending record into the current one and hands it to the writer unless it was
    // read from outside. Overrides run this within their own reaction.
    virtual void handleNewState() {
        mergeNew();
        didHandleNewState_ = true;
        if (!isReadingState_ && writer_) {
            State partial = new_();
            writer_(partial);
        }
    }

    void postStateChange() {
        normalizeState();
        // Quietly made, it tells its own children nothing either: they are made as quietly.
        if (QuietMaking::active()) {
            return;
        }
        base::NotificationCenter::defaultCenter().post(kStateDidChange, notificationSender());
        didAnnounceChange();
    }

    // Runs right after every announced change, for what hears of it from this object itself.
    virtual void didAnnounceChange() {}

    // For subclasses that must set the current record directly (Composition::resetState).
    State& mutableState() { return state_.edit(); }
    // For subclasses that take entries out of the pending record while they handle it.
    State& mutableNew() { return *pending_; }

  private:
    // Merges the pending record into the held one. A shared record read into the empty record
    // is held as it is when taking it whole and cleaning it up leave it unchanged.
    void mergeNew() {
        const SharedRecord<State>* shared = std::exchange(sharedRead_, nullptr);
        if (!shared || !(state_ == emptyRecord())) {
            detail::coalesceRecord(state_.edit(), new_());
            return;
        }
        State merged{};
        detail::coalesceRecord(merged, new_());
        if (!(merged == shared->get())) {
            state_ = SharedRecord<State>(std::move(merged));
            return;
        }
        detail::normalizeRecord(merged);
        state_ = merged == shared->get() ? *shared : SharedRecord<State>(shared->get());
    }

    // A record shared with others is only copied when cleaning it up changes it.
    void normalizeState() {
        if (!state_.isShared()) {
            detail::normalizeRecord(state_.edit());
            return;
        }
        State cleaned = state_.get();
        detail::normalizeRecord(cleaned);
        if (!(cleaned == state_.get())) {
            state_ = SharedRecord<State>(std::move(cleaned));
        }
    }

    static const State& emptyRecord() {
        static const State empty{};
        return empty;
    }

    Writer writer_;
    SharedRecord<State> state_;
    const SharedRecord<State>* sharedRead_ = nullptr;
    // Held only while a write runs: a show holds hundreds of thousands of these objects, and
    // a record is up to a few hundred bytes.
    std::unique_ptr<State> pending_;
    bool isHandelingNewState_ = false;
    bool didHandleNewState_ = false;
    bool isReadingState_ = false;
    std::unique_ptr<State> followUp_;
};

}  // namespace tolvane::model
