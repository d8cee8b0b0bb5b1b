// Stereo float frames from a channel's rate to the output rate, with libswresample.
// At the output rate itself it is a plain copy, so a 48000 Hz file plays bit-exact.
// The stream through it never restarts: a jump in position just feeds the new frames
// after the old ones, which keeps loops free of gaps.
#pragma once

struct SwrContext;

namespace engine {

class Resampler {
 public:
  // sourceRate and outputRate in Hz.
  Resampler(int sourceRate, int outputRate);
  ~Resampler();
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  bool isPassThrough() const { return context_ == nullptr; }
  double sourcePerOutput() const { return sourcePerOutput_; }

  // Converts inFrames frames and writes at most outCapacity frames; what does not
  // fit stays inside for the next call. Returns the frames written.
  int convert(float* out, int outCapacity, const float* in, int inFrames);
  // Writes output already held inside, without ending the stream.
  int drain(float* out, int outCapacity);
  // Writes the last frames of a stream that ends here.
  int flush(float* out, int outCapacity);
  // Source frames fed in but not yet out: the distance between the last frame fed
  // and the next frame out, in source frames.
  double heldSourceFrames() const;

 private:
  SwrContext* context_ = nullptr;
  int sourceRate_;
  double sourcePerOutput_;
};

}  // namespace engine
