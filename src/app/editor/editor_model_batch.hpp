#pragma once

// The operation span of EditorModel, shared by the files that implement the model.

#include "app/editor/editor_model.hpp"

namespace omrel {

// Spans one operation. Operations nest (applying a crop edits the document and changes the
// tool); only the outermost publishes.
class EditorModel::Batch {
public:
    explicit Batch(EditorModel& model) : model_(model) { ++model_.batchDepth_; }
    ~Batch()
    {
        if (--model_.batchDepth_ == 0)
            model_.publish();
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    EditorModel& model_;
};

} // namespace omrel
