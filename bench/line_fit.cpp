#include "bench/line_fit.h"

LINE_FIT FitLine(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double dMeanX = 0, dMeanY = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        dMeanX += x[i];
        dMeanY += y[i];
    }
    dMeanX /= n;
    dMeanY /= n;
    double dSxy = 0, dSxx = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double dx = x[i] - dMeanX;
        dSxy += dx * (y[i] - dMeanY);
        dSxx += dx * dx;
    }
    const double dSlope = dSxy / dSxx;
    return {dSlope, dMeanY - dSlope * dMeanX};
}
