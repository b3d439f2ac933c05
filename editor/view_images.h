// The two pictures a custom view draws through: its background, made with the
// view, and the picture each draw composes on a copy of that background, which
// lives while the view is in a frame. User-interface thread only.
#pragma once

#include <memory>

#include "platform/vstgui/cdraw_context.h"

namespace korvelin {

class ViewImages {
public:
    // For a view of width × height units whose top left corner is at origin in
    // the window: its pictures' pixels fall on the window's.
    ViewImages(vstgui::CFrame* frame, int width, int height, vstgui::CColor colour,
               vstgui::CPoint origin)
        : width_(width),
          height_(height),
          colour_(colour),
          origin_(origin),
          background_(
              std::make_unique<vstgui::COffscreenContext>(frame, width, height, colour, origin)) {}

    vstgui::COffscreenContext& background() { return *background_; }

    // The view joins a frame: a fresh picture to compose on.
    void attach(vstgui::CFrame* frame) {
        compose_.reset();
        compose_ =
            std::make_unique<vstgui::COffscreenContext>(frame, width_, height_, colour_, origin_);
    }
    // The view leaves its frame: the composing picture goes with it.
    void detach() { compose_.reset(); }

    // The composing picture, made if the view draws before it was attached,
    // holding a copy of the background.
    vstgui::COffscreenContext& startDraw(vstgui::CFrame* frame) {
        if (compose_ == nullptr) {
            compose_ = std::make_unique<vstgui::COffscreenContext>(frame, width_, height_, colour_,
                                                                   origin_);
        }
        compose_->copyPicture(background_->picture(), {0, 0});
        return *compose_;
    }

private:
    int width_;
    int height_;
    vstgui::CColor colour_;
    vstgui::CPoint origin_;
    std::unique_ptr<vstgui::COffscreenContext> background_;
    std::unique_ptr<vstgui::COffscreenContext> compose_;
};

}  // namespace korvelin
