/*
 * Checks a two-dimensional FFT over square complex images against a direct reference transform,
 * and checks that every thread count gives bitwise the same result. Each image keeps its values
 * interleaved as real and imaginary doubles in one buffer, with one row pointer per row, and the
 * transform works in place through those pointers. The tests also cover sign handling, sizes that
 * are refused, `init` without a valid size, errors from host iteration, a missing iterate suite,
 * several images per call, and band ranges that a caller drives by hand.
 */
#include <gtest/gtest.h>

#include <complex>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fft_reference.h"
#include "library/fft/fft2d.h"
#include "support/host_fixture.h"

namespace {

using Morvel::FFT::FFT2D;

struct Image {
    // The buffer holds 2·n·n doubles from the seeded random source, so row r starts 2·n·r doubles
    // in; for n = 4, row 2 starts at index 16.
    explicit Image(int n, unsigned seed = 1) : n(n), data(FFTReference::randomValues(2 * size_t(n) * n, seed)) {
        for (int r = 0; r < n; ++r) rows.push_back(data.data() + 2 * size_t(n) * r);
    }
    // Rows are rebuilt by the delegated constructor instead of being copied, so they index this
    // copy's data and not the source's. The random fill is then overwritten by the source's
    // values.
    Image(const Image& other) : Image(other.n) { data = other.data; }
    std::complex<double> at(int row, int column) const {
        // Element (row, column) has its real part at 2·(n·row + column) and its imaginary part
        // right after it; for n = 4, (1, 2) reads indices 12 and 13.
        return {data[2 * (size_t(n) * row + column)], data[2 * (size_t(n) * row + column) + 1]};
    }
    void set(int row, int column, std::complex<double> value) {
        data[2 * (size_t(n) * row + column)] = value.real();
        data[2 * (size_t(n) * row + column) + 1] = value.imag();
    }

    int n;
    std::vector<double> data;
    std::vector<double*> rows;
};

// Uses the host fixture's `in_data_` and `host()`, which give the transform its suites and record
// the host calls the tests count.
class ThreadedFFT2DTest : public HostTest {
protected:
    // Transforms a copy of the image with a fresh object.
    Image transformed(const Image& image, int sign, int threads) {
        // The copy is transformed in place, so the caller's image stays as the input for later
        // comparisons.
        Image out(image);
        AEGP_SuiteHandler suites(in_data_.pica_basicP);
        // A new object per call means no size or thread state carries over from an earlier
        // transform.
        FFT2D fft(&in_data_, suites, threads, image.n);
        EXPECT_EQ(fft.fft(sign, out.rows.data()), PF_Err_NONE);
        return out;
    }
};

TEST_F(ThreadedFFT2DTest, MatchesDirectTransform) {
    // Covers sizes 1 to 32 in powers of two, with both signs, inline (1 thread) and threaded (4).
    for (int n = 1; n <= 32; n *= 2) {
        const Image image(n, 10 + n);
        for (int sign : {1, -1}) {
            const auto expected = FFTReference::dft2(image.data, n, sign);
            for (int threads : {1, 4}) {
                const Image result = transformed(image, sign, threads);
                EXPECT_LT(FFTReference::relativeError(result.data.data(), expected), 1e-14)
                    << "n=" << n << " sign=" << sign << " threads=" << threads;
            }
        }
    }
}

// The transform is not normalised, so forward then inverse scales every value by n²; for n = 8
// that is 64, and the allowed error grows with it to 6.4e-12.
TEST_F(ThreadedFFT2DTest, ForwardThenInverseGivesNSquaredTimesInput) {
    for (int n : {1, 2, 8, 64, 256}) {
        const Image image(n, 20 + n);
        AEGP_SuiteHandler suites(in_data_.pica_basicP);
        FFT2D fft(&in_data_, suites, 8, n);
        Image result(image);
        ASSERT_EQ(fft.fft(1, result.rows.data()), PF_Err_NONE);
        ASSERT_EQ(fft.fft(-1, result.rows.data()), PF_Err_NONE);
        const double scale = double(n) * n;
        double worst = 0;
        for (size_t k = 0; k < image.data.size(); ++k) {
            worst = std::max(worst, std::abs(result.data[k] - scale * image.data[k]));
        }
        EXPECT_LT(worst, 1e-13 * scale) << "n=" << n;
    }
}

// Only the sign of `sign` matters, and 0 counts as positive.
TEST_F(ThreadedFFT2DTest, AnyNonNegativeSignIsPositiveAndAnyNegativeSignIsNegative) {
    const Image image(16, 3);
    const Image positive = transformed(image, 1, 1);
    const Image negative = transformed(image, -1, 1);
    EXPECT_NE(positive.data, negative.data);
    for (int sign : {0, 2, 1000}) EXPECT_EQ(transformed(image, sign, 1).data, positive.data) << "sign " << sign;
    for (int sign : {-2, -1000}) EXPECT_EQ(transformed(image, sign, 1).data, negative.data) << "sign " << sign;
}

TEST_F(ThreadedFFT2DTest, DeltaAndSingleFrequencies) {
    struct Case {
        std::string name;
        int row;
        int column;
        // Expected value at (k1, k2) for sign s and size n.
        std::complex<double> (*expected)(int k1, int k2, int s, int n);
    };
    // A lone 1 at (0, 0) transforms to 1 everywhere. A 1 at column 1 gives exp(s·2πi·k2/n), which
    // varies only along k2, and a 1 at row 1 gives the same along k1. So `sign` is the sign of the
    // exponent.
    const std::vector<Case> cases = {
        {"delta at the origin", 0, 0, [](int, int, int, int) { return std::complex<double>(1.0, 0.0); }},
        {"one in row 0 at value 1", 0, 1,
         [](int, int k2, int s, int n) { return std::polar(1.0, s * 2 * std::numbers::pi * k2 / n); }},
        {"one in row 1 at value 0", 1, 0,
         [](int k1, int, int s, int n) { return std::polar(1.0, s * 2 * std::numbers::pi * k1 / n); }},
    };
    for (const Case& c : cases) {
        for (int n : {4, 8, 32}) {
            for (int sign : {1, -1}) {
                Image image(n);
                // The constructor fills random values, so the image is zeroed before the single 1
                // is placed.
                std::fill(image.data.begin(), image.data.end(), 0.0);
                image.set(c.row, c.column, 1.0);
                const Image result = transformed(image, sign, 2);
                double worst = 0;
                for (int k1 = 0; k1 < n; ++k1) {
                    for (int k2 = 0; k2 < n; ++k2) {
                        worst = std::max(worst, std::abs(result.at(k1, k2) - c.expected(k1, k2, sign, n)));
                    }
                }
                EXPECT_LT(worst, 1e-15) << c.name << " n=" << n << " sign=" << sign;
            }
        }
    }
}

// Sizes against thread counts reach all three column splits: four columns per group (2n > 4T),
// two (2n = 4T) and one (2n < 4T, with idle bands when n < T).
TEST_F(ThreadedFFT2DTest, ThreadCountsGiveBitwiseIdenticalResults) {
    for (int n = 1; n <= 128; n *= 2) {
        const Image image(n, 40 + n);
        for (int sign : {1, -1}) {
            // The one-thread result is the reference; vector equality compares every double
            // exactly.
            const Image inline_ = transformed(image, sign, 1);
            for (int threads : {2, 4, 8, 16, 32}) {
                EXPECT_EQ(transformed(image, sign, threads).data, inline_.data)
                    << "n=" << n << " sign=" << sign << " threads=" << threads;
            }
        }
    }
}

TEST_F(ThreadedFFT2DTest, ThreadCountIsTheLargestPowerOfTwoNotAbove) {
    // Thread counts below 1 become 1 and others round down to a power of two, e.g. 12 to 8 and 48
    // to 32. Size 0 is enough because only the count is read.
    const std::vector<std::pair<int, int>> cases = {{-1, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 2}, {8, 8}, {12, 8}, {48, 32}};
    for (const auto& [threads, expected] : cases) {
        AEGP_SuiteHandler suites(in_data_.pica_basicP);
        EXPECT_EQ(FFT2D(&in_data_, suites, threads, 0).threads(), expected) << "threads " << threads;
    }
}

// One thread runs inline without the iterate suite; two threads acquire it exactly once.
TEST_F(ThreadedFFT2DTest, InlineTransformAcquiresNoSuite) {
    const Image image(8);
    transformed(image, 1, 1);
    EXPECT_EQ(host().log().count("AcquireSuite"), 0u);
    transformed(image, 1, 2);
    EXPECT_EQ(host().log().count("AcquireSuite PF Iterate8 Suite v1"), 1u);
}

// Sizes that are not positive powers of two never leave an object able to transform. A refused
// `init` also drops a size that was valid before it, as in "valid size then 12".
TEST_F(ThreadedFFT2DTest, WithoutAValidInitNothingIsTouched) {
    struct Case {
        std::string name;
        int constructed;
        std::vector<int> inits;
        PF_Err last;  // what the constructor throws, or the last init returns
    };
    constexpr PF_Err kRefused = PF_Err_BAD_CALLBACK_PARAM;
    const std::vector<Case> cases = {
        {"constructed with 0", 0, {}, PF_Err_NONE},
        {"init 0", 0, {0}, PF_Err_NONE},
        {"negative sizes", -8, {-4}, PF_Err_NONE},
        {"size 3", 0, {3}, kRefused},
        {"size 12", 12, {}, kRefused},
        {"size 33", 0, {33}, kRefused},
        {"valid size then 12", 16, {12}, kRefused},
        {"valid size then 24", 8, {24}, kRefused},
        {"refused size then 0", 16, {12, 0}, PF_Err_NONE},
        {"largest int", 0, {std::numeric_limits<int>::max()}, kRefused},
        {"smallest int", std::numeric_limits<int>::min(), {}, PF_Err_NONE},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 4}) {
            AEGP_SuiteHandler suites(in_data_.pica_basicP);
            PF_Err last = PF_Err_NONE;
            std::optional<FFT2D> fft;
            try {
                // A refused size makes the constructor throw its error; a size-0 object stands in
                // so the rest of the case can still run.
                fft.emplace(&in_data_, suites, threads, c.constructed);
            } catch (PF_Err err) {
                last = err;
                fft.emplace(&in_data_, suites, threads, 0);
            }
            for (int n : c.inits) last = fft->init(n);
            EXPECT_EQ(last, c.last) << c.name;
            EXPECT_FALSE(fft->initialised()) << c.name;
            // Rows of the largest size any case names, so a transform of any size would show.
            Image image(32);
            const std::vector<double> before = image.data;
            // An uninitialised transform reports success and must leave the data untouched.
            EXPECT_EQ(fft->fft(1, image.rows.data()), PF_Err_NONE) << c.name;
            EXPECT_EQ(image.data, before) << c.name << " threads=" << threads;
        }
    }
    // No case, not even with four threads, acquires a suite, since no transform runs.
    EXPECT_EQ(host().log().count("AcquireSuite"), 0u);
}

// Unlike a refused size, an `init` of zero or below keeps the earlier valid size and transforms
// with it; a later positive power of two resizes.
TEST_F(ThreadedFFT2DTest, InitBelowOneKeepsTheSizeAndAnotherInitResizes) {
    const Image small(8, 5);
    const Image large(16, 6);
    AEGP_SuiteHandler suites(in_data_.pica_basicP);
    FFT2D fft(&in_data_, suites, 4, 8);
    for (int n : {0, -1, -8, std::numeric_limits<int>::min()}) {
        ASSERT_EQ(fft.init(n), PF_Err_NONE) << "init " << n;
        EXPECT_TRUE(fft.initialised()) << "init " << n;
        EXPECT_EQ(fft.size(), 8) << "init " << n;
        Image result(small);
        ASSERT_EQ(fft.fft(1, result.rows.data()), PF_Err_NONE) << "init " << n;
        EXPECT_LT(FFTReference::relativeError(result.data.data(), FFTReference::dft2(small.data, 8, 1)), 1e-14)
            << "init " << n;
    }

    ASSERT_EQ(fft.init(16), PF_Err_NONE);
    Image resized(large);
    ASSERT_EQ(fft.fft(-1, resized.rows.data()), PF_Err_NONE);
    EXPECT_LT(FFTReference::relativeError(resized.data.data(), FFTReference::dft2(large.data, 16, -1)), 1e-14);
}

TEST_F(ThreadedFFT2DTest, IterationErrorEndsTheTransform) {
    const int n = 16;
    const Image image(n, 9);
    // What the row pass alone gives.
    std::vector<FFTReference::Complex> rowsOnly;
    for (int r = 0; r < n; ++r) {
        const auto row = FFTReference::dft(image.rows[size_t(r)], n, 1);
        rowsOnly.insert(rowsOnly.end(), row.begin(), row.end());
    }
    for (int failing : {1, 2}) {
        // With four threads each pass is one host iteration, rows first and then columns. Failing
        // call 1 ends in the row pass and failing call 2 ends in the column pass.
        host().faults().failCall("iterate_generic", failing, PF_Interrupt_CANCEL);
        const size_t before = host().log().count("iterate_generic");
        AEGP_SuiteHandler suites(in_data_.pica_basicP);
        FFT2D fft(&in_data_, suites, 4, n);
        Image result(image);
        EXPECT_EQ(fft.fft(1, result.rows.data()), PF_Interrupt_CANCEL) << "failing " << failing;
        // Checks that the error stops the transform before any later iteration is made.
        EXPECT_EQ(host().log().count("iterate_generic") - before, size_t(failing))
            << "a pass ran after the failing one";
        if (failing == 1) {
            // When the row pass's iteration fails, the test expects no row to have been changed.
            EXPECT_EQ(result.data, image.data);
        } else {
            EXPECT_LT(FFTReference::relativeError(result.data.data(), rowsOnly), 1e-14);
        }
    }
}

TEST_F(ThreadedFFT2DTest, MissingIterateSuiteRaises516) {
    // Two threads need the iterate suite, so its absence shows up as a thrown `PF_Err` and not as
    // a returned one.
    host().faults().makeSuiteMissing(kPFIterate8Suite, kPFIterate8SuiteVersion1);
    Image image(8);
    AEGP_SuiteHandler suites(in_data_.pica_basicP);
    FFT2D fft(&in_data_, suites, 2, 8);
    try {
        fft.fft(1, image.rows.data());
        FAIL() << "no exception";
    } catch (PF_Err err) {
        EXPECT_EQ(err, PF_Err_BAD_CALLBACK_PARAM);
    }
}

// Sizes whose long steps sweep the whole sequence after the cached ones: a plane wave
// exp(2 pi i (a j1 + b j2) / n) transformed with the opposite sign is n squared at (a, b) and
// zero elsewhere, and the result is bitwise the same at one thread and at eight.
TEST_F(ThreadedFFT2DTest, LargeSizesPickOutAPlaneWave) {
    for (int n : {512, 1024}) {
        const int a = 3;
        // b = n − 5 puts the peak near the far edge of k2, so the highest frequencies are
        // exercised as well.
        const int b = n - 5;
        Image wave(n);
        for (int j1 = 0; j1 < n; ++j1) {
            for (int j2 = 0; j2 < n; ++j2) {
                // Reducing the phase mod n keeps the angle in [0, 2π). For n = 512 and j1 = j2 =
                // 1, (3 + 507) mod 512 = 510.
                const long phase = (long(a) * j1 + long(b) * j2) % n;
                wave.set(j1, j2, std::polar(1.0, 2 * std::numbers::pi * double(phase) / n));
            }
        }
        // Sign −1 against the wave's +i exponent makes every term at (a, b) equal 1, so that value
        // is n².
        const Image single = transformed(wave, -1, 1);
        const Image eight = transformed(wave, -1, 8);
        EXPECT_EQ(single.data, eight.data) << "n=" << n;
        const double scale = double(n) * n;
        double worst = 0;
        for (int k1 = 0; k1 < n; ++k1) {
            for (int k2 = 0; k2 < n; ++k2) {
                const std::complex<double> want = k1 == a && k2 == b ? scale : 0.0;
                worst = std::max(worst, std::abs(single.at(k1, k2) - want));
            }
        }
        EXPECT_LT(worst, 1e-9 * scale) << "n=" << n;
    }
}

// Several images at once: one host iteration per pass for all of them, and each image bitwise as
// it comes out alone.
TEST_F(ThreadedFFT2DTest, SeveralImagesAtOnceMatchOneAtATime) {
    for (int n : {1, 4, 16, 64}) {
        for (int threads : {1, 4, 8}) {
            for (int sign : {1, -1}) {
                std::vector<Image> images = {Image(n, 70 + n), Image(n, 71 + n), Image(n, 72 + n)};
                std::vector<Image> alone;
                // The single-image results are made first from copies, before `images` is
                // transformed in place below.
                for (const Image& image : images) alone.push_back(transformed(image, sign, threads));
                double** rows[3] = {images[0].rows.data(), images[1].rows.data(), images[2].rows.data()};
                AEGP_SuiteHandler suites(in_data_.pica_basicP);
                FFT2D fft(&in_data_, suites, threads, n);
                const size_t before = host().log().count("iterate_generic");
                ASSERT_EQ(fft.fft(sign, rows, 3), PF_Err_NONE);
                const size_t passes = host().log().count("iterate_generic") - before;
                // All three images share one iteration per pass, giving two in all when threaded
                // and none inline.
                EXPECT_EQ(passes, threads > 1 ? 2u : 0u) << "n=" << n << " threads=" << threads;
                for (size_t k = 0; k < images.size(); ++k) {
                    EXPECT_EQ(images[k].data, alone[k].data)
                        << "image " << k << " n=" << n << " threads=" << threads << " sign=" << sign;
                }
            }
        }
    }
}

// Bands of a caller's own split, uneven and not in groups of four: the rows of every band, then
// the column pass, give bitwise the whole transform; the columns of every band give bitwise the
// column pass; and columns first, then rows, is the same transform up to rounding.
TEST_F(ThreadedFFT2DTest, BandRangesMatchThePasses) {
    for (int n : {1, 2, 8, 16, 64, 256}) {
        for (int bands : {1, 3, 7}) {
            for (int sign : {1, -1}) {
                const Image image(n, 90 + n + bands);
                const std::string name =
                    "n=" + std::to_string(n) + " bands=" + std::to_string(bands) + " sign=" + std::to_string(sign);
                AEGP_SuiteHandler suites(in_data_.pica_basicP);
                FFT2D fft(&in_data_, suites, 4, n);
                auto eachBand = [&](Image& target, bool rows) {
                    double** images[1] = {target.rows.data()};
                    for (int i = 0; i < bands; ++i) {
                        // Bands split 0..n unevenly; n = 8 with 3 bands gives [0,2), [2,5) and
                        // [5,8), and n = 1 with 3 bands leaves the first two empty.
                        const int first = n * i / bands;
                        const int end = n * (i + 1) / bands;
                        if (rows) {
                            // The last argument is the band's number.
                            fft.transformRowRange(sign, images, 1, first, end, i);
                        } else {
                            fft.transformColumnRange(sign, images, 1, first, end, i);
                        }
                    }
                };

                Image rowsThenPass(image);
                eachBand(rowsThenPass, true);
                double** rowsThenPassImages[1] = {rowsThenPass.rows.data()};
                ASSERT_EQ(fft.transformColumns(sign, rowsThenPassImages, 1), PF_Err_NONE);
                // Row bands followed by the column pass must match the threaded transform bit for
                // bit.
                EXPECT_EQ(rowsThenPass.data, transformed(image, sign, 4).data) << name;

                Image columnBands(image);
                eachBand(columnBands, false);
                Image columnPass(image);
                double** columnPassImages[1] = {columnPass.rows.data()};
                ASSERT_EQ(fft.transformColumns(sign, columnPassImages, 1), PF_Err_NONE);
                EXPECT_EQ(columnBands.data, columnPass.data) << name;

                // Column bands, then row bands, give the transform in the other order, so only
                // closeness to the direct transform is checked, and only for sizes up to 16.
                if (n <= 16) {
                    eachBand(columnBands, true);
                    EXPECT_LT(
                        FFTReference::relativeError(columnBands.data.data(), FFTReference::dft2(image.data, n, sign)),
                        1e-14)
                        << name;
                }
            }
        }
    }
}

TEST_F(ThreadedFFT2DTest, BandRangesAreClippedAndNeedAValidInit) {
    const int n = 16;
    const Image image(n, 12);
    AEGP_SuiteHandler suites(in_data_.pica_basicP);
    FFT2D fft(&in_data_, suites, 1, n);
    // Every row once, through ranges reaching past both ends and band numbers beyond those kept.
    Image clipped(image);
    double** clippedImages[1] = {clipped.rows.data()};
    // The ranges clip to [0,3) and [3,16) for rows and to [0,9) and [9,16) for columns, and
    // [20,10) covers nothing. Every row and every column is transformed exactly once, whatever the
    // band number is.
    fft.transformRowRange(1, clippedImages, 1, -5, 3, 0);
    fft.transformRowRange(1, clippedImages, 1, 3, n + 10, 500);
    fft.transformColumnRange(1, clippedImages, 1, -1, 9, 1000);
    fft.transformColumnRange(1, clippedImages, 1, 9, 400, 3);
    fft.transformColumnRange(1, clippedImages, 1, 20, 10, 3);
    EXPECT_LT(FFTReference::relativeError(clipped.data.data(), FFTReference::dft2(image.data, n, 1)), 1e-14);

    // After a refused size the object has none, so the range calls and the column pass must each
    // leave the image as it was.
    FFT2D unsized(&in_data_, suites, 1, 0);
    EXPECT_EQ(unsized.init(12), PF_Err_BAD_CALLBACK_PARAM);
    Image untouched(image);
    double** untouchedImages[1] = {untouched.rows.data()};
    unsized.transformRowRange(1, untouchedImages, 1, 0, n, 0);
    unsized.transformColumnRange(1, untouchedImages, 1, 0, n, 0);
    EXPECT_EQ(unsized.transformColumns(1, untouchedImages, 1), PF_Err_NONE);
    EXPECT_EQ(untouched.data, image.data);
}

}  // namespace
