#pragma once
// The small pieces of linear algebra and quadrature the Abel inversion is built from: a banded
// symmetric positive definite matrix with its Cholesky factor, the inverse of a dense square
// matrix, Gauss-Legendre nodes, and the modified Bessel functions of the detector blur.

#include <cstddef>
#include <vector>

// A symmetric positive definite matrix of Size rows whose non-zero elements lie at most
// Bandwidth places from the diagonal. Only the lower band is kept: element (I, J) with
// I - Bandwidth <= J <= I.
class TBandedMatrix {
public:
    TBandedMatrix() = default;
    TBandedMatrix(int Size, int Bandwidth);

    int Size() const { return FSize; }
    int Bandwidth() const { return FBandwidth; }
    // Element (I, J) of the lower band, I >= J >= I - Bandwidth.
    double& At(int I, int J) { return FBand[Offset(I, J)]; }
    double At(int I, int J) const { return FBand[Offset(I, J)]; }
    // Row I's band, element (I, I - Bandwidth + K) at K; the diagonal at K = Bandwidth.
    double* Row(int I) { return &FBand[static_cast<size_t>(I) * (FBandwidth + 1)]; }
    const double* Row(int I) const { return &FBand[static_cast<size_t>(I) * (FBandwidth + 1)]; }

    // Replaces the matrix by its Cholesky factor L (lower, L L^T = the matrix). A pivot that
    // rounding or a direction without any data leaves at or below Floor times the largest
    // diagonal element is set to that floor: that direction then comes out with a huge
    // variance instead of failing the whole solve. Returns how many pivots were floored.
    int Factor(double Floor = 1e-13);
    // With the factor: X := matrix^-1 X (X has Size elements).
    void Solve(double* X) const;
    // With the factor: the elements of the inverse inside the band (I - Bandwidth <= J <= I),
    // stored in a matrix of the same shape.
    TBandedMatrix InverseBand() const;

private:
    size_t Offset(int I, int J) const {
        return static_cast<size_t>(I) * (FBandwidth + 1) + (J - I + FBandwidth);
    }
    int FSize = 0;
    int FBandwidth = 0;
    std::vector<double> FBand;
};

// The Cholesky factor of a dense symmetric positive definite matrix, with the same floor for
// pivots as TBandedMatrix::Factor.
class TDenseCholesky {
public:
    TDenseCholesky() = default;
    // Matrix is Size x Size, row-major; only its lower triangle is read.
    TDenseCholesky(std::vector<double> Matrix, int Size, double Floor = 1e-13);
    int Size() const { return FSize; }
    // X := matrix^-1 X.
    void Solve(double* X) const;
    // The whole inverse, row-major.
    std::vector<double> Inverse() const;

private:
    int FSize = 0;
    std::vector<double> FFactor;
};

// The inverse of a dense Size x Size matrix (row-major), by LU decomposition with partial
// pivoting. Fails (EVesquinError) when the matrix is singular to working precision.
std::vector<double> InvertDense(std::vector<double> Matrix, int Size);

// Nodes and weights of Gauss-Legendre quadrature with Count points on [-1, 1].
struct TGaussLegendre {
    std::vector<double> Nodes;
    std::vector<double> Weights;
};
TGaussLegendre GaussLegendre(int Count);

// exp(-X) I_M(X), the modified Bessel function of the first kind scaled so that it stays
// finite for large X; X >= 0, M >= 0.
double ScaledBesselI(int M, double X);
