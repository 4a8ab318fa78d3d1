// A native drop-down list with the page's chevron.
import type { SelectHTMLAttributes } from 'react';
import { Icon } from './Icon';

export interface SelectOption {
  value: string;
  label: string;
  lang?: string;
}

export interface SelectFieldProps extends Omit<SelectHTMLAttributes<HTMLSelectElement>, 'onChange' | 'value'> {
  id: string;
  value: string;
  onChange: (value: string) => void;
  options: readonly SelectOption[];
}

export function SelectField({ id, value, onChange, options, className, ...rest }: SelectFieldProps) {
  return (
    <span className={className ? `select ${className}` : 'select'}>
      <select {...rest} id={id} className="select__control" value={value} onChange={(e) => onChange(e.target.value)}>
        {options.map((o) => (
          <option key={o.value} value={o.value} lang={o.lang}>
            {o.label}
          </option>
        ))}
      </select>
      <Icon name="chevronDown" className="select__chevron" />
    </span>
  );
}
