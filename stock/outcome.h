#pragma once

namespace stock {

// What a change to a stock file decided, when it went through (its Status
// a success): what the stock manager's menu tells the user.
enum class Outcome {
  kDone,
  kNoProduct,  // no record has that product number
  kChanged,    // the record is no longer the product the user chose
  kTooMany,    // the stock would not fit
};

}  // namespace stock
