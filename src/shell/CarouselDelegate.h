#pragma once

class CarouselViewController;

// How the welcome carousel reports to the screen that shows its page indicator. Main thread.
class CarouselDelegate {
  public:
    virtual ~CarouselDelegate() = default;

    virtual void carouselViewControllerDidUpdatePageCount(CarouselViewController& carousel, int count) = 0;
    // `index` counts from 0.
    virtual void carouselViewControllerDidUpdatePageIndex(CarouselViewController& carousel, int index) = 0;
};
