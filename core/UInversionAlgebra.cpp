/*
 * Solves and inverts symmetric banded and dense systems by Cholesky factors, inverts general
 * matrices by pivoted elimination, and supplies Gauss-Legendre rules and exponentially scaled
 * Bessel values. TBandedMatrix is factored in place, so Factor has to run once before Solve or
 * InverseBand, which read the factor from the same storage. TDenseCholesky factors in its
 * constructor and can solve at once. Both raise pivots that are too small to a floor and carry on,
 * whereas InvertDense throws. The free functions share no state.
 */
#include "core/UInversionAlgebra.h"

#include "core/UError.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// A row holds b + 1 values with the diagonal last, so element (i, j) sits at index j - i + b: with
// b = 2, (5, 4) is at 1 and (5, 5) at 2. The bandwidth is cut to Size - 1, for example from 9 to 4
// when Size is 5. FBand's length uses FBandwidth, which must therefore be declared before it.
TBandedMatrix::TBandedMatrix(int Size, int Bandwidth)
    : FSize(Size), FBandwidth(std::max(0, std::min(Bandwidth, Size > 0 ? Size - 1 : 0))),
      FBand(static_cast<size_t>(std::max(Size, 0)) * (FBandwidth + 1), 0.0) {}

// Overwrites the lower band with its Cholesky factor L, row by row, since row i needs the finished
// rows above it. Returns how many pivots were raised; when that is not 0, L belongs to a matrix
// with a changed diagonal.
int TBandedMatrix::Factor(double Floor) {
    const int b = FBandwidth;
    double largest = 0;
    for (int i = 0; i < FSize; ++i) largest = std::max(largest, At(i, i));
    // The floor is relative to the largest diagonal element: Floor 1e-12 and a largest of 50 give
    // 5e-11. Without a positive diagonal element Floor is taken as it stands. It has to be
    // positive, because the roots of the pivots are divisors later.
    const double floor = largest > 0 ? Floor * largest : Floor;
    int floored = 0;
    for (int i = 0; i < FSize; ++i) {
        double* rowI = Row(i);
        const int first = std::max(0, i - b);
        for (int j = first; j < i; ++j) {
            const double* rowJ = Row(j);
            // Elements (i, k) and (j, k) for max(first, j - b) <= k < j.
            double sum = rowI[j - i + b];
            for (int k = std::max(first, j - b); k < j; ++k)
                sum -= rowI[k - i + b] * rowJ[k - j + b];
            rowI[j - i + b] = sum / rowJ[b];
        }
        double diagonal = rowI[b];
        for (int k = first; k < i; ++k) diagonal -= rowI[k - i + b] * rowI[k - i + b];
        // Written as a negation so that a NaN pivot is raised too.
        if (!(diagonal > floor)) {
            diagonal = floor;
            ++floored;
        }
        rowI[b] = std::sqrt(diagonal);
    }
    return floored;
}

// Solves L L^T x = b with b passed in X and replaced by x: forward with L, then backward with L^T.
void TBandedMatrix::Solve(double* X) const {
    const int b = FBandwidth;
    for (int i = 0; i < FSize; ++i) {
        const double* row = Row(i);
        double sum = X[i];
        for (int k = std::max(0, i - b); k < i; ++k) sum -= row[k - i + b] * X[k];
        X[i] = sum / row[b];
    }
    // The columns of L^T are the rows of L, so once X[i] is final its share is taken from the
    // earlier unknowns, and only row i has to be read.
    for (int i = FSize - 1; i >= 0; --i) {
        X[i] /= Row(i)[b];
        const double xi = X[i];
        const double* row = Row(i);
        for (int k = std::max(0, i - b); k < i; ++k) X[k] -= row[k - i + b] * xi;
    }
}

// Takahashi's recurrence: with L = D^(1/2)-scaled factor, Z = (L L^T)^-1 satisfies
// Z(i, j) = delta(i, j) / L(i, i)^2 - sum_{k > i} L(k, i) Z(k, j) / L(i, i) for j >= i, and only
// elements inside the band are needed to compute the band of Z.
TBandedMatrix TBandedMatrix::InverseBand() const {
    const int b = FBandwidth;
    TBandedMatrix z(FSize, b);
    // Z(i, j) for j >= i is stored as z.At(j, i).
    for (int i = FSize - 1; i >= 0; --i) {
        const double lii = Row(i)[b];
        const int last = std::min(FSize - 1, i + b);
        // j reaches i last because the diagonal element uses the Z(k, i) with k > i stored just
        // before in this loop; the rows after i are finished already. k and j both lie within i
        // ... i + b, so Z(k, j) never leaves the band.
        for (int j = last; j >= i; --j) {
            double sum = 0;
            for (int k = i + 1; k <= last; ++k) {
                const double lki = At(k, i);
                // Z(k, j) with both inside the band of row max(k, j).
                const double zkj = k >= j ? z.At(k, j) : z.At(j, k);
                sum += lki * zkj;
            }
            // In the last row the sum is empty, leaving 1 / L(i, i)^2: 0.25 for L(i, i) = 2.
            const double value = (j == i ? 1.0 / lii : 0.0) / lii - sum / lii;
            z.At(j, i) = value;
        }
    }
    return z;
}

// Expects Size * Size values, row-major, and reads only the diagonal and what lies below it. Small
// and NaN pivots are raised as in TBandedMatrix::Factor, but not counted.
TDenseCholesky::TDenseCholesky(std::vector<double> Matrix, int Size, double Floor)
    : FSize(Size), FFactor(std::move(Matrix)) {
    const size_t n = static_cast<size_t>(Size);
    double largest = 0;
    for (size_t i = 0; i < n; ++i) largest = std::max(largest, FFactor[i * n + i]);
    const double floor = largest > 0 ? Floor * largest : Floor;
    for (size_t i = 0; i < n; ++i) {
        double* rowI = &FFactor[i * n];
        for (size_t j = 0; j < i; ++j) {
            const double* rowJ = &FFactor[j * n];
            double sum = rowI[j];
            for (size_t k = 0; k < j; ++k) sum -= rowI[k] * rowJ[k];
            rowI[j] = sum / rowJ[j];
        }
        double diagonal = rowI[i];
        for (size_t k = 0; k < i; ++k) diagonal -= rowI[k] * rowI[k];
        rowI[i] = std::sqrt(diagonal > floor ? diagonal : floor);
        // Clears the input's upper triangle, so that FFactor holds L alone.
        for (size_t j = i + 1; j < n; ++j) rowI[j] = 0;
    }
}

void TDenseCholesky::Solve(double* X) const {
    const size_t n = static_cast<size_t>(FSize);
    for (size_t i = 0; i < n; ++i) {
        const double* row = &FFactor[i * n];
        double sum = X[i];
        for (size_t k = 0; k < i; ++k) sum -= row[k] * X[k];
        X[i] = sum / row[i];
    }
    for (size_t i = n; i-- > 0;) {
        X[i] /= FFactor[i * n + i];
        const double xi = X[i];
        const double* row = &FFactor[i * n];
        for (size_t k = 0; k < i; ++k) X[k] -= row[k] * xi;
    }
}

// Solves for one unit vector after another; the solution for vector c is column c of the inverse.
std::vector<double> TDenseCholesky::Inverse() const {
    const size_t n = static_cast<size_t>(FSize);
    std::vector<double> inverse(n * n, 0.0), column(n);
    for (size_t c = 0; c < n; ++c) {
        std::fill(column.begin(), column.end(), 0.0);
        column[c] = 1;
        Solve(column.data());
        for (size_t r = 0; r < n; ++r) inverse[r * n + c] = column[r];
    }
    return inverse;
}

// Works on its own copy of A, which ends up holding both triangular factors, L below the diagonal
// and U on and above it.
std::vector<double> InvertDense(std::vector<double> A, int Size) {
    const size_t n = static_cast<size_t>(Size);
    std::vector<int> pivot(n);
    double largest = 0;
    for (double value : A) largest = std::max(largest, std::abs(value));
    for (size_t c = 0; c < n; ++c) {
        size_t p = c;
        for (size_t r = c + 1; r < n; ++r)
            if (std::abs(A[r * n + c]) > std::abs(A[p * n + c])) p = r;
        // The limit follows the largest element, so the scale of A does not matter. The negated
        // test also rejects a NaN pivot and an all-zero matrix, where both sides are 0.
        if (!(std::abs(A[p * n + c]) > 1e-18 * largest))
            throw EVesquinError("The inversion's basis matrix is singular");
        pivot[c] = static_cast<int>(p);
        // Whole rows are swapped, including the multipliers already stored left of column c. L
        // thus ends in the final row order, and a right-hand side can take all its swaps before
        // the substitution starts.
        if (p != c)
            for (size_t k = 0; k < n; ++k) std::swap(A[c * n + k], A[p * n + k]);
        const double inverse = 1.0 / A[c * n + c];
        for (size_t r = c + 1; r < n; ++r) {
            const double factor = A[r * n + c] * inverse;
            // The multiplier takes the place of the element it eliminates. L's diagonal of ones is
            // not stored, which is why the forward substitution below does not divide.
            A[r * n + c] = factor;
            if (factor == 0) continue;
            const double* source = &A[c * n];
            double* target = &A[r * n];
            for (size_t k = c + 1; k < n; ++k) target[k] -= factor * source[k];
        }
    }
    // Solve L U X = P I column by column, in place into a fresh matrix.
    std::vector<double> inverse(n * n, 0.0);
    std::vector<double> column(n);
    for (size_t c = 0; c < n; ++c) {
        std::fill(column.begin(), column.end(), 0.0);
        column[c] = 1;
        // The row swaps of the decomposition, in order.
        for (size_t k = 0; k < n; ++k)
            if (static_cast<size_t>(pivot[k]) != k) std::swap(column[k], column[pivot[k]]);
        for (size_t r = 0; r < n; ++r) {
            double sum = column[r];
            const double* row = &A[r * n];
            for (size_t k = 0; k < r; ++k) sum -= row[k] * column[k];
            column[r] = sum;
        }
        for (size_t r = n; r-- > 0;) {
            double sum = column[r];
            const double* row = &A[r * n];
            for (size_t k = r + 1; k < n; ++k) sum -= row[k] * column[k];
            column[r] = sum / row[r];
        }
        for (size_t r = 0; r < n; ++r) inverse[r * n + c] = column[r];
    }
    return inverse;
}

// The nodes are the roots of the Legendre polynomial of degree Count on [-1, 1], from the largest
// down. Count 1 gives node 0 with weight 2.
TGaussLegendre GaussLegendre(int Count) {
    TGaussLegendre rule;
    rule.Nodes.resize(Count);
    rule.Weights.resize(Count);
    for (int i = 0; i < Count; ++i) {
        // Newton's method from the Chebyshev-like first guess.
        double x = std::cos(std::numbers::pi * (i + 0.75) / (Count + 0.5));
        double derivative = 1;
        for (int iteration = 0; iteration < 100; ++iteration) {
            // The three-term recurrence leaves the polynomial of degree Count in p1 and the one
            // below it in p0; the derivative needs both.
            double p0 = 1, p1 = x;
            for (int k = 2; k <= Count; ++k) {
                const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            derivative = Count * (x * p1 - p0) / (x * x - 1);
            const double step = p1 / derivative;
            x -= step;
            if (std::abs(step) < 1e-16) break;
        }
        rule.Nodes[i] = x;
        rule.Weights[i] = 2 / ((1 - x * x) * derivative * derivative);
    }
    return rule;
}

// Returns I_M(|X|) times exp(-|X|). The factor is worked into both formulas rather than multiplied
// on afterwards, since I_M alone would overflow for large X.
double ScaledBesselI(int M, double X) {
    if (X < 0) X = -X; // I_M(-X) = (-1)^M I_M(X); only X >= 0 is asked for
    if (X < 40) {
        // exp(-X) I_M(X) = (1/pi) int_0^pi exp(X (cos t - 1)) cos(M t) dt: the integrand is
        // smooth and periodic, so the trapezoid rule converges geometrically.
        constexpr int Points = 240;
        double sum = 0;
        for (int k = 0; k <= Points; ++k) {
            const double t = std::numbers::pi * k / Points;
            const double value = std::exp(X * (std::cos(t) - 1)) * std::cos(M * t);
            // The end points count half. The step pi / Points cancels the 1 / pi in front, leaving
            // a division by Points: for M = 0 and X = 0 the sum is 239 + 2 * 0.5 = 240 and the
            // result 1.
            sum += (k == 0 || k == Points) ? value / 2 : value;
        }
        return sum / Points;
    }
    // The asymptotic series, summed while its terms fall.
    const double mu = 4.0 * M * M;
    double term = 1, sum = 1;
    for (int k = 1; k < 30; ++k) {
        const double next = -term * (mu - (2 * k - 1) * (2 * k - 1)) / (8.0 * k * X);
        // An asymptotic series diverges in the end, so a term no smaller than the one before is
        // left out. For M = 0 and X = 40 the first correction is 1 / 320 = 0.003125.
        if (std::abs(next) >= std::abs(term)) break;
        term = next;
        sum += term;
        if (std::abs(term) < 1e-17 * std::abs(sum)) break;
    }
    return sum / std::sqrt(2 * std::numbers::pi * X);
}
