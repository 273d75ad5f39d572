// A least-squares line through measured points, for the rows that say how
// a figure grows with a size.
#pragma once

#include <vector>

struct LINE_FIT {
    double dSlope = 0;
    double dIntercept = 0;
};

// The line y = dSlope * x + dIntercept closest to the points (x[i], y[i]);
// x and y have the same length, at least two different x.
LINE_FIT FitLine(const std::vector<double>& x, const std::vector<double>& y);
