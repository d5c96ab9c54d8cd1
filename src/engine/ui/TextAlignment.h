// Text alignment inside a label's box, shared by the TrueType and bitmap-font labels.
#pragma once

namespace kengine {

enum class TextHAlignment { Left, Center, Right };
enum class TextVAlignment { Top, Center, Bottom };

}  // namespace kengine
