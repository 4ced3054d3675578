#pragma once

// Element-wise activation functions for neural-network inference on float matrices, and a registry that finds the
// five kinds by name ("Tanh", "Hardtanh", "Fasttanh", "ReLU", "Sigmoid"; case-sensitive).
//
// The matrix forms apply the function to rows × columns consecutive floats from the first element of the matrix or
// block (Eigen's column-major storage): they are meant for contiguous data, such as a whole matrix or a block of
// whole columns.
//
// Threads: the kinds are stateless; `apply` may run on any thread, allocates nothing and takes no lock. The registry
// is filled once at load time (or at the first lookup, whichever comes first) and only read afterwards.

#include <Eigen/Core>
#include <string>
#include <unordered_map>

namespace activations
{
  using Matrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic>;
  /// A block of a matrix, general (any rows and columns).
  using Block = Eigen::Block<Matrix, Eigen::Dynamic, Eigen::Dynamic, false>;
  /// A block of whole columns of a matrix (Eigen's inner panel): its elements are contiguous.
  using InnerPanel = Eigen::Block<Matrix, Eigen::Dynamic, Eigen::Dynamic, true>;

  class Activation
  {
  public:
    constexpr Activation() noexcept = default;
    virtual ~Activation() = default;

    /// In place over the matrix's rows × columns elements. [any thread] No allocation.
    virtual void apply(Matrix& matrix) { apply(matrix.data(), static_cast<long>(matrix.rows() * matrix.cols())); }
    /// In place over rows × columns floats from the block's first element. [any thread]
    virtual void apply(Block& block) { apply(block.data(), static_cast<long>(block.rows() * block.cols())); }
    /// In place over rows × columns floats from the panel's first element. [any thread]
    virtual void apply(InnerPanel& block) { apply(block.data(), static_cast<long>(block.rows() * block.cols())); }
    /// In place over `count` floats; a count of 0 or less does nothing. [any thread] No allocation.
    virtual void apply(float* data, long count) = 0;

    /// The registry: name → the global instance of that kind (not owned). Filled in the order "Tanh", "Hardtanh",
    /// "Fasttanh", "ReLU", "Sigmoid", maximum load factor 1.0. [any thread, read only]
    static std::unordered_map<std::string, Activation*> const& GetRegistry();
    /// The kind registered under `name` (exact bytes), or null.
    static Activation* get_activation(std::string const& name);
  };

  /// tanh in single precision.
  class ActivationTanh final : public Activation
  {
  public:
    constexpr ActivationTanh() noexcept = default;
    using Activation::apply;
    void apply(float* data, long count) override;
  };

  /// Clamped to [−1, 1]; a NaN becomes −1.
  class ActivationHardTanh final : public Activation
  {
  public:
    constexpr ActivationHardTanh() noexcept = default;
    using Activation::apply;
    void apply(float* data, long count) override;
  };

  /// A rational approximation of tanh: odd, within 4.4e-4 of tanh on [−10, 10], tending to about ±1.008 for large
  /// |x|. Groups of four divide by a refined reciprocal estimate, the rest exactly.
  class ActivationFastTanh final : public Activation
  {
  public:
    constexpr ActivationFastTanh() noexcept = default;
    using Activation::apply;
    void apply(float* data, long count) override;
    /// The exact-division form of one value (the reference of the grouped form).
    static float Scalar(float x) noexcept;
  };

  /// x for x > 0, else 0.
  class ActivationReLU final : public Activation
  {
  public:
    constexpr ActivationReLU() noexcept = default;
    using Activation::apply;
    void apply(float* data, long count) override;
  };

  /// 1 / (1 + e^(−x)); groups of four divide by a refined reciprocal estimate, the rest exactly.
  class ActivationSigmoid final : public Activation
  {
  public:
    constexpr ActivationSigmoid() noexcept = default;
    using Activation::apply;
    void apply(float* data, long count) override;
  };

  // The global instances the registry points at; constant-initialised, so they exist before any load-time code.
  extern ActivationTanh _TANH;
  extern ActivationHardTanh _HARD_TANH;
  extern ActivationFastTanh _FAST_TANH;
  extern ActivationReLU _RELU;
  extern ActivationSigmoid _SIGMOID;
} // namespace activations
