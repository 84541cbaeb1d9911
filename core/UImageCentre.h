#pragma once
// The centre of a velocity-map image from its symmetry: the distribution is the same to the
// left and to the right of its axis (vertical in the image), and, when it has no odd Legendre
// orders, above and below. So the image's column sums are symmetric about the centre's
// column and its row sums about the centre's row; the point about which a profile is most
// symmetric is where its correlation with its own mirror image, the profile convolved with
// itself, is largest. That maximum is found between the samples by the convolution's
// band-limited interpolation, to a small fraction of a pixel.

#include "core/UTypes.h"

#include <vector>

// The position (in samples, 0 = the first) about which Profile is most symmetric. The values
// are taken as Poisson counts: the noise each sample adds to its own mirror term is taken out.
// Fails (EVesquinError) for a profile without any positive value.
double SymmetryCentre(const std::vector<double>& Profile);

// The centre (column, row) of an AxisLength^2 image, row-major. Fails (EVesquinError) for an
// image of another size or one without counts.
TDoublePoint FindImageCentre(const TImageData& Image, int AxisLength);
