/*
 * Returns the items' indices line by line from the top, left to right within a line, once each top
 * has been lowered past the bars that later items lay over it.
 */
#include "gtk/ReadingOrder.h"

#include <algorithm>

namespace gtkpresenter {

std::vector<std::size_t> readingOrder(const std::vector<Placed>& items) {
    struct Place {
        double top, bottom, left;
        std::size_t index;
    };
    std::vector<Place> places;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& frame = items[i].frame;
        double top = frame.minY();
        // Passing one bar can bring another within the top quarter: on a frame from 0 to 400, a
        // bar at 110 to 150 counts only after one at 0 to 60 has moved the top. The top only
        // grows, so this ends.
        for (bool moved = true; moved;) {
            moved = false;
            for (std::size_t j = i + 1; j < items.size(); ++j) {
                // A hidden item covers nothing, yet keeps its own place in the result.
                if (items[j].hidden) continue;
                const auto& bar = items[j].frame;
                if (bar.minX() <= frame.minX() && bar.maxX() >= frame.maxX() && bar.maxY() > top &&
                    bar.minY() <= top + (frame.maxY() - top) / 4 && bar.maxY() < frame.maxY()) {
                    top = bar.maxY();
                    moved = true;
                }
            }
        }
        places.push_back({top, std::max(top, frame.maxY()), frame.minX(), i});
    }
    std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.top < b.top; });
    // Tested both ways, so a tall item (0 to 100, middle 50) doesn't join a short one beside it (0
    // to 20).
    const auto within = [](const Place& a, const Place& b) {
        const double middle = (a.top + a.bottom) / 2;
        return middle >= b.top && middle <= b.bottom;
    };
    std::vector<std::size_t> out;
    std::vector<bool> placed(places.size(), false);
    for (std::size_t first = 0; first < places.size(); ++first) {
        if (placed[first]) continue;
        std::vector<Place> line;
        for (std::size_t k = first; k < places.size(); ++k) {
            if (placed[k] || (k != first && !(within(places[k], places[first]) && within(places[first], places[k]))))
                continue;
            placed[k] = true;
            line.push_back(places[k]);
        }
        std::stable_sort(line.begin(), line.end(), [](const Place& a, const Place& b) { return a.left < b.left; });
        for (const auto& place : line) out.push_back(place.index);
    }
    return out;
}

}  // namespace gtkpresenter
