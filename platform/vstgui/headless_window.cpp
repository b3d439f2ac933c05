/*
 * Plays scripted input into the toolkit in place of a real window. Events wait in queue_ until
 * pumpEvents delivers them in order. A press puts its later samples into script_, and a drag loop
 * running inside windowMouseDown takes them one per sleep and reads them through mouseState.
 */
#include "platform/vstgui/headless_window.h"

#include <utility>

namespace vstgui {

void HeadlessWindow::queueDrag(std::vector<MouseState> samples) {
    if (samples.empty()) return;
    queue_.push_back({Event::kPress, std::move(samples), {}});
}

void HeadlessWindow::queueMove(CPoint where) { queue_.push_back({Event::kMove, {{where, 0}}, {}}); }

void HeadlessWindow::queueKey(VstKeyCode key) { queue_.push_back({Event::kKey, {}, key}); }

CRect HeadlessWindow::takePresented() {
    const CRect r = presented_;
    presented_ = {};
    return r;
}

void HeadlessWindow::present(const PixelImage& /*picture*/, const CRect& area) {
    ++presents_;
    presented_ = presented_.united(area);
}

void HeadlessWindow::pumpEvents(WindowEvents& events, bool input) {
    // Without input the queue stays untouched for a later pump.
    if (!input) return;
    while (!queue_.empty()) {
        // Taken off the queue before delivery, so a handler may queue further events; this same
        // loop delivers them.
        Event event = std::move(queue_.front());
        queue_.pop_front();
        switch (event.kind) {
            case Event::kPress:
                current_ = event.samples.front();
                // Must be in place before windowMouseDown, which returns only when the drag is
                // over.
                script_.assign(event.samples.begin() + 1, event.samples.end());
                events.windowMouseDown(current_);
                // A press whose drag did not read all its samples ends with the buttons up.
                script_.clear();
                current_.buttons = 0;
                break;
            case Event::kMove:
                current_ = event.samples.front();
                events.windowMouseMoved(current_.where);
                break;
            case Event::kKey:
                events.windowKeyDown(event.key);
                events.windowKeyUp(event.key);
                break;
        }
    }
}

MouseState HeadlessWindow::mouseState() { return current_; }

void HeadlessWindow::sleep(int milliseconds) {
    clock_ += static_cast<std::uint64_t>(milliseconds > 0 ? milliseconds : 0);
    if (!script_.empty()) {
        current_ = script_.front();
        script_.pop_front();
    } else {
        // With samples A and B, the loop reads A at once, B after the first sleep, and B's
        // position without buttons after the second.
        current_.buttons = 0;
    }
}

}  // namespace vstgui
