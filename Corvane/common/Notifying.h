#pragma once

namespace corvane {

// A model's setter: stores `value` and emits `changed` on `model`, only when the value differs.
template <typename Model, typename T, typename Signal>
void assignNotifying(Model* model, T& field, const T& value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(model->*changed)();
}

} // namespace corvane
