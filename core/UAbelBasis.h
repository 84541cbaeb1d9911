#pragma once
// The basis of the Abel inversion of velocity-map images.
//
// The 3-D distribution of the particles is f(r, theta) = sum over the Legendre orders l of
// F_l(r) P_l(cos theta), theta measured from the symmetry axis, which lies in the detector plane
// (vertical in the image). Its projection onto the detector is, at radius R and angle phi from
// the same axis, sum over n of G_n(R) P_n(cos phi): an order l of the distribution gives the
// image orders n = l, l - 2, ..., because P_l(a u) with a = R / r is a polynomial in u. The
// detector's blur (a Gaussian) and the square pixels (a box, taken as a Gaussian of variance
// 1/12 pixel^2) smooth the image; both act on each circular harmonic cos(m phi) of it apart.
//
// Both radial functions, F_l(r) of the distribution and G_n(R) of the image, are cubic
// B-splines with knots 0, h, 2h, ..., M h, regular at the centre (even or odd in the radius
// with the order, and zero there for every order but 0), and zero beyond (M + 2) h. The map A
// from the distribution's coefficients to the image's (projection, blur and pixel, and the
// interpolation of the result by the image's splines at their knots) is block upper
// triangular in the orders. When both have the same knots it is nearly triangular in the
// radius too, and is inverted once per basis and kept.
//
// Coefficients of all orders are kept in one vector, knot by knot: index 0 is order 0 at knot
// 0, then for each knot j >= 1 one coefficient per order in the order of Orders.

#include <memory>
#include <mutex>
#include <vector>

// Legendre orders an inversion may fit: 0 always; 1 to MaxOrder, each with every lower order
// of its parity (an order l brings the image orders l - 2, l - 4, ... with it).
constexpr int MaxLegendreOrder = 4;
// The orders sorted, or an EVesquinError that says what is wrong with them.
std::vector<int> CheckedLegendreOrders(std::vector<int> Orders);

// P_N(X) for N = 0 ... MaxLegendreOrder.
double LegendreP(int N, double X);

// The radial splines of one order, in units of the knot spacing: phi_j(T) for the knots of
// the order (j = 0 ... M for order 0, 1 ... M for the others).
double RadialSpline(int Order, int Knot, double T);
// The values of phi_j(T) for the four knots j0 ... j0 + 3 that can be non-zero at T >= 0;
// returns j0. Knots beyond the last, and knot 0 of orders other than 0, must be skipped by the
// caller (their values are then 0 or meaningless).
int RadialSplineTerms(int Order, double T, double Values[4]);
// The same with the derivatives d phi_j / dT beside the values.
int RadialSplineTerms(int Order, double T, double Values[4], double Derivatives[4]);
// The first knot of an order's splines.
inline int FirstKnot(int Order) {
    return Order == 0 ? 0 : 1;
}

struct TAbelBasisKey {
    // The image's splines: knots 0 ... ImageKnots, ImageSpacing pixels apart.
    int ImageKnots = 0;
    double ImageSpacing = 1;
    // The distribution's splines: knots 0 ... Knots, Spacing pixels apart. With the image's
    // knots the map is square and inverted once; with fewer (when the blur allows no finer
    // detail) the distribution is fitted to the image's profiles by least squares.
    int Knots = 0;
    double Spacing = 1;
    double Blur = 0; // standard deviation of the detector blur, pixels
    std::vector<int> Orders{0, 2};
    bool operator==(const TAbelBasisKey&) const = default;
};

class TAbelBasis {
public:
    // Builds the map and its inverse; fails (EVesquinError) for orders it cannot fit or a basis
    // too small or too large.
    explicit TAbelBasis(TAbelBasisKey Key);

    const TAbelBasisKey& Key() const { return FKey; }
    // The distribution's splines.
    int Knots() const { return FKey.Knots; }
    double Spacing() const { return FKey.Spacing; }
    int Unknowns() const { return 1 + FKey.Knots * OrderCount(); }
    // Index of order OrderIndex (a position in Orders) at knot Knot, -1 when not in the space.
    int Index(int OrderIndex, int Knot) const { return IndexIn(FKey.Knots, OrderIndex, Knot); }
    // The image's splines.
    int ImageKnots() const { return FKey.ImageKnots; }
    double ImageSpacing() const { return FKey.ImageSpacing; }
    int ImageUnknowns() const { return 1 + FKey.ImageKnots * OrderCount(); }
    int ImageIndex(int OrderIndex, int Knot) const {
        return IndexIn(FKey.ImageKnots, OrderIndex, Knot);
    }
    // True when the distribution has the image's knots: the map is square and inverted.
    bool Square() const {
        return FKey.Knots == FKey.ImageKnots && FKey.Spacing == FKey.ImageSpacing;
    }

    // The blur the basis models: the detector's and the pixel's together, pixels.
    double EffectiveBlur() const { return FEffectiveBlur; }
    // Radius beyond which every distribution spline is zero, and beyond which every image
    // spline is zero, pixels.
    double Support() const { return (FKey.Knots + 2) * FKey.Spacing; }
    double ImageSupport() const { return (FKey.ImageKnots + 2) * FKey.ImageSpacing; }
    const std::vector<int>& Orders() const { return FKey.Orders; }
    int OrderCount() const { return static_cast<int>(FKey.Orders.size()); }
    // Largest distance of two image indices that one pixel's splines touch.
    int PixelBandwidth() const { return 4 * OrderCount() - 1; }

    // The image's coefficients of a distribution's (Image = A Distribution).
    void Project(const double* Distribution, double* Image) const;
    // A as one dense matrix, ImageUnknowns() rows by Unknowns() columns, row-major.
    const std::vector<double>& DenseMap() const { return FDense; }
    // Square bases only: the distribution whose image has these coefficients
    // (Distribution = A^-1 Image), and Image = (A^-1)^T Distribution, a linear form of the
    // distribution's coefficients as the same form of the image's.
    void Invert(const double* Image, double* Distribution) const;
    void InvertTransposed(const double* Distribution, double* Image) const;

private:
    // Block (row order index, column order index) of A or its inverse, row-major, with the
    // knots of each order counted from its first knot.
    struct TBlock {
        int Rows = 0, Cols = 0;
        std::vector<double> Values;
    };
    int IndexIn(int Knots, int OrderIndex, int Knot) const {
        if (Knot == 0) return FKey.Orders[OrderIndex] == 0 ? 0 : -1;
        if (Knot < 0 || Knot > Knots) return -1;
        return 1 + (Knot - 1) * OrderCount() + OrderIndex;
    }
    int KnotCount(int OrderIndex) const {
        return FKey.Knots + 1 - FirstKnot(FKey.Orders[OrderIndex]);
    }
    int ImageKnotCount(int OrderIndex) const {
        return FKey.ImageKnots + 1 - FirstKnot(FKey.Orders[OrderIndex]);
    }
    bool Coupled(int Row, int Col) const {
        return FKey.Orders[Row] <= FKey.Orders[Col] &&
               (FKey.Orders[Row] - FKey.Orders[Col]) % 2 == 0;
    }
    void BuildMap();
    void BuildInverse();
    void BuildDense();
    // Out = Blocks In, the blocks' rows and columns numbered in Out and In by the index
    // functions of their kind (Index or ImageIndex); Out has OutSize entries.
    template <class TOutIndex, class TInIndex>
    void MultiplyBlocks(const std::vector<std::vector<TBlock>>& Blocks, const double* In,
                        double* Out, int OutSize, TOutIndex OutIndex, TInIndex InIndex) const;

    TAbelBasisKey FKey;
    double FEffectiveBlur = 0;
    std::vector<std::vector<TBlock>> FMap;     // A[image order][distribution order]
    std::vector<std::vector<TBlock>> FInverse; // A^-1[distribution order][image order]
    std::vector<double> FDense;
};

// Bases already built, shared by every inversion of the program: one is built per image size,
// orders and blur and then kept, since building one takes far longer than inverting an image.
class TAbelBasisCache {
public:
    std::shared_ptr<const TAbelBasis> Get(const TAbelBasisKey& Key);
    // The cache of the program.
    static TAbelBasisCache& Shared();

private:
    std::mutex FMutex;
    std::vector<std::shared_ptr<const TAbelBasis>> FBases;
};
