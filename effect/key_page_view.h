// What the effect asks of its editor without knowing it: show a page of the
// per-key values (kind 3 is the pitch page). Called after a tuning load and
// after a program change, on whatever thread made them.
#pragma once

namespace korvelin {

class KeyPageView {
public:
    virtual void loadPage(int kind) = 0;

protected:
    ~KeyPageView() = default;
};

}  // namespace korvelin
