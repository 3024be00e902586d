/*
 * Small helpers for PF_LRect rectangles whose left/top are inclusive and whose right/bottom end
 * the area: an emptiness test, a union that treats an empty rectangle as absent, and a border
 * test.
 */
#include "Util/Smart_Utils.h"

#include <algorithm>

bool IsEmptyRect(const PF_LRect* r) { return r->left >= r->right || r->top >= r->bottom; }

void UnionLRect(const PF_LRect* src, PF_LRect* dst) {
    // An empty dst takes src whole, even when src is empty too; an empty src leaves dst unchanged.
    if (IsEmptyRect(dst)) {
        *dst = *src;
    } else if (!IsEmptyRect(src)) {
        dst->left = std::min(dst->left, src->left);
        dst->top = std::min(dst->top, src->top);
        dst->right = std::max(dst->right, src->right);
        dst->bottom = std::max(dst->bottom, src->bottom);
    }
}

// Right and bottom count as on the edge here: for {0, 0, 4, 4}, x = 4 with y = 2 is an edge pixel.
bool IsEdgePixel(PF_LRect* r, int x, int y) {
    const bool onVertical = (x == r->left || x == r->right) && r->top <= y && y <= r->bottom;
    const bool onHorizontal = (y == r->top || y == r->bottom) && r->left <= x && x <= r->right;
    return onVertical || onHorizontal;
}
