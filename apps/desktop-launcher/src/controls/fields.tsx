import { useId, type ReactNode } from "react";
import { Icon } from "../components/Icon";
import { useI18n } from "../i18n/I18nProvider";

export interface SelectOption {
  value: string;
  label: ReactNode;
}

export function SelectField({
  label,
  value,
  options,
  onChange,
  hint,
}: {
  label: ReactNode;
  value: string;
  options: readonly SelectOption[];
  onChange: (value: string) => void;
  hint?: ReactNode;
}) {
  const uid = useId();
  const hintId = hint === undefined ? undefined : `${uid}-hint`;
  return (
    <div className="dnv-field">
      <label className="dnv-field__label" htmlFor={uid}>
        {label}
      </label>
      <div className="dnv-select">
        <select
          id={uid}
          className="dnv-input dnv-select__control"
          value={value}
          aria-describedby={hintId}
          onChange={(event) => onChange(event.target.value)}
        >
          {options.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
        <span className="dnv-select__chevron">
          <Icon name="chevron-down" size="sm" />
        </span>
      </div>
      {hint !== undefined && (
        <p className="dnv-field__hint" id={hintId}>
          {hint}
        </p>
      )}
    </div>
  );
}

export function SwitchRow({
  label,
  checked,
  onChange,
  hint,
  disabled = false,
}: {
  label: ReactNode;
  checked: boolean;
  onChange: (checked: boolean) => void;
  hint?: ReactNode;
  disabled?: boolean;
}) {
  const uid = useId();
  return (
    <div className="dnv-switch-row">
      <div className="dnv-switch-row__text">
        <span className="dnv-field__label" id={`${uid}-label`}>
          {label}
        </span>
        {hint !== undefined && (
          <p className="dnv-field__hint" id={`${uid}-hint`}>
            {hint}
          </p>
        )}
      </div>
      <button
        type="button"
        role="switch"
        className="dnv-switch"
        aria-checked={checked}
        aria-labelledby={`${uid}-label`}
        aria-describedby={hint === undefined ? undefined : `${uid}-hint`}
        disabled={disabled}
        onClick={() => onChange(!checked)}
      >
        <span className="dnv-switch__thumb" />
      </button>
    </div>
  );
}

export interface RadioOption {
  value: string;
  label: ReactNode;
  hint?: ReactNode;
}

export function RadioGroup({
  legend,
  name,
  value,
  options,
  onChange,
}: {
  legend: ReactNode;
  name: string;
  value: string;
  options: readonly RadioOption[];
  onChange: (value: string) => void;
}) {
  const uid = useId();
  return (
    <fieldset className="dnv-radio-group">
      <legend className="dnv-field__label">{legend}</legend>
      {options.map((option, index) => {
        const id = `${uid}-${index}`;
        const hintId = option.hint === undefined ? undefined : `${id}-hint`;
        return (
          <div className="dnv-check" key={option.value}>
            <input
              type="radio"
              className="dnv-check__box dnv-check__box--radio"
              id={id}
              name={name}
              checked={option.value === value}
              aria-describedby={hintId}
              onChange={() => onChange(option.value)}
            />
            <label className="dnv-check__label" htmlFor={id}>
              {option.label}
            </label>
            {option.hint !== undefined && (
              <p className="dnv-field__hint dnv-check__hint" id={hintId}>
                {option.hint}
              </p>
            )}
          </div>
        );
      })}
    </fieldset>
  );
}

export function SearchField({
  label,
  value,
  onChange,
  placeholder,
}: {
  label: ReactNode;
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
}) {
  const { t } = useI18n();
  const uid = useId();
  return (
    <div className="dnv-search">
      <label className="dnv-visually-hidden" htmlFor={uid}>
        {label}
      </label>
      <span className="dnv-search__icon">
        <Icon name="search" size="sm" />
      </span>
      <input
        id={uid}
        type="search"
        className="dnv-input dnv-search__input"
        value={value}
        placeholder={placeholder}
        onChange={(event) => onChange(event.target.value)}
      />
      {value !== "" && (
        <button type="button" className="dnv-search__clear" aria-label={t("ui.search.clear")} onClick={() => onChange("")}>
          <Icon name="close" size="sm" />
        </button>
      )}
    </div>
  );
}

export interface ChipOption {
  value: string;
  label: ReactNode;
}

/** The selection after toggling one chip: turned off it leaves, turned on it joins at the end. */
export function toggleChip(values: readonly string[], value: string): string[] {
  return values.includes(value) ? values.filter((selected) => selected !== value) : [...values, value];
}

export function ChipGroup({
  legend,
  options,
  values,
  onChange,
}: {
  legend: ReactNode;
  options: readonly ChipOption[];
  values: readonly string[];
  onChange: (values: string[]) => void;
}) {
  return (
    <fieldset className="dnv-chip-group">
      <legend className="dnv-visually-hidden">{legend}</legend>
      {options.map((option) => (
        <label className="dnv-chip" key={option.value}>
          <input
            type="checkbox"
            className="dnv-chip__box"
            checked={values.includes(option.value)}
            onChange={() => onChange(toggleChip(values, option.value))}
          />
          <span className="dnv-chip__label">{option.label}</span>
        </label>
      ))}
    </fieldset>
  );
}
